// kab-bench-window-floor: the least a Qt Widgets program does to show KAB's first three screens,
// the floor kab-bench-window measures KAB against. A window of KAB's size and title with a text
// area and 開く where KAB has it; 開く opens a modal dialog of the slot dialog's size with its Ok and
// four slot items; Ok puts the sample's first page into the text area. Everything is Qt's default
// (no icon, no font substitutes, the scroll bar as needed, no group box, no lock, no hand-off, no
// novel read), and the paints are told on standard error with KAB_TIMING's words, so the bench
// times both programs the same way. SIGTERM ends it with 0, as it ends KAB.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "platform/process_clock.h"

namespace {

class FirstPaints : public QObject {
 public:
  explicit FirstPaints(QWidget* page) : page_(page) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!window_seen_ && widget == page_) {
      window_seen_ = true;
      Tell("window");
    } else if (window_seen_ && !dialog_seen_ && qobject_cast<QDialog*>(widget->window()) != nullptr) {
      dialog_seen_ = true;
      Tell("dialog");
    } else if (dialog_seen_ && page_set && widget == page_) {
      qApp->removeEventFilter(this);
      Tell("page after the dialog");
    }
    return false;
  }

 public:
  bool page_set = false;

 private:
  static void Tell(const char* what) {
    std::fprintf(stderr, "KAB: first paint of the %s at %.1f ms\n", what, kab::platform::MillisecondsSinceProcessStart());
  }
  QWidget* page_;
  bool window_seen_ = false;
  bool dialog_seen_ = false;
};

constexpr const char* kPage =
    "　夏休み、ハルはひとりで祖母の村にやってきた。\n\n"
    "　小さな駅を出ると、蝉の声と草の匂いにつつまれた。\n"
    "　線路の向こうの丘の上に、古い鐘がぽつんと見える。\n\n"
    "「あの鐘はね、もう何十年も誰も鳴らしていないんだよ」\n"
    "　迎えに来た祖母が、目を細めて言った。";

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGTERM, [](int) { ::_exit(0); });
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QString::fromUtf8("KABブラウザ (16bit ver.)"));
  auto* text = new QPlainTextEdit(&window);
  text->setReadOnly(true);
  auto* panel = new QFrame(&window);
  panel->setFixedHeight(39);
  auto* open = new QPushButton(QString::fromUtf8("開く"), panel);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(text, 1);
  layout->addWidget(panel);
  window.resize(512, 360);
  open->setGeometry(512 - 56, 7, 48, 26);
  FirstPaints paints(text->viewport());
  QObject::connect(open, &QPushButton::clicked, &window, [&] {
    QDialog dialog(&window);
    dialog.setWindowTitle(QString::fromUtf8("KABブラウザ"));
    dialog.setFixedSize(277, 173);
    auto* label = new QLabel(QString::fromUtf8("読み込むファイルを選んでください"), &dialog);
    label->setGeometry(2, 64, 270, 20);
    auto* ok = new QPushButton(QStringLiteral("Ok"), &dialog);
    ok->setGeometry(202, 88, 65, 26);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    for (int item = 1; item <= 4; ++item)
      (new QRadioButton(QString::number(item), &dialog))->setGeometry(16 + (item - 1) * 44, 145, 40, 18);
    ok->setFocus();
    if (dialog.exec() != QDialog::Accepted) return;
    paints.page_set = true;
    text->setPlainText(QString::fromUtf8(kPage));
  });
  window.show();
  return QApplication::exec();
}

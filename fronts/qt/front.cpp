#include "fronts/qt/front.h"

#include <algorithm>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "formats/cp932.h"
#include "engine/texts.h"
#include "fronts/qt/fonts.h"
#include "fronts/qt/texts.h"

namespace kab::reader::qt {

namespace {

// Posted from the sound device's thread when a play has ended.
const QEvent::Type kPlayEnded = QEvent::Type(QEvent::registerEventType());
// The least width the open dialog keeps for its name column.
constexpr int kOpenDialogNameRoom = 220;
// How long one turn of the music pause waits for events.
constexpr int kPauseSliceMs = 5;
// How often a handed novel looks again for the reader to be idle.
constexpr int kHandedRetryMs = 100;

}  // namespace

ReaderSettings ClampedToScreen(ReaderSettings settings, QSize screen) {
  const int screen_width = std::max(screen.width(), 1), screen_height = std::max(screen.height(), 1);
  settings.width = std::clamp(settings.width, 1, screen_width);
  settings.height = std::clamp(settings.height, 1, screen_height);
  settings.left = std::clamp(settings.left, 0, screen_width - settings.width);
  settings.top = std::clamp(settings.top, 0, screen_height - settings.height);
  return settings;
}

void ApplySettings(TForm1& form, Reader& reader, const ReaderSettings& given) {
  const ReaderSettings settings = ClampedToScreen(given, ScreenSize());
  form.Memo1()->setFont(FontFromSettings(settings));
  reader.SetSoundSwitches(settings.mid, settings.wav, settings.other);
  reader.SetProgramsAllowed(settings.programs);
  form.move(settings.left, settings.top);
  form.resize(settings.width, settings.height);
}

void ShowAtSettings(TForm1& form, const ReaderSettings& given) {
  const ReaderSettings settings = ClampedToScreen(given, ScreenSize());
  form.move(settings.left, settings.top);
  form.resize(settings.width, settings.height);
  form.show();
  QCoreApplication::processEvents();
  // The settings give the outer size; the window manager's frame is known once it is shown.
  const QSize extra = form.frameGeometry().size() - form.size();
  if (extra.width() > 0 || extra.height() > 0)
    form.resize(std::max(settings.width - extra.width(), 1), std::max(settings.height - extra.height(), 1));
}

QSize ScreenSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->size() : QSize(1024, 768);
}

QtFront::QtFront(std::unique_ptr<NotifyingPlayer> player)
    : form_(std::make_unique<TForm1>()),
      graphic_(std::make_unique<TForm2>()),
      player_(std::move(player)),
      kit_(*this, {form_->text_area, form_->choice_buttons, form_->menu, form_->window, *graphic_}, *player_,
           storage_) {
  // postEvent is safe from any thread; the event is handled on this one.
  player_->SetWakeup([this] { QCoreApplication::postEvent(this, new QEvent(kPlayEnded)); });
  ConnectHandlers();
}

QtFront::~QtFront() {
  player_->SetWakeup({});
  QCoreApplication::removePostedEvents(this, kPlayEnded);
  delete help_.data();
}

void QtFront::ConnectHandlers() {
  FormHandlers& h = form_->handlers;
  h.button_click = [this](int tag) { kit_.RunHandler([&] { viewer().Button1Click(tag); }); };
  h.menu_click = [this](MenuItem item) {
    kit_.RunHandler([&] {
      switch (item) {
        case MenuItem::kProject1: viewer().Project1Click(); break;
        case MenuItem::kFixed1: viewer().Fixed1Click(); break;
        case MenuItem::kTemp1: viewer().Temp1Click(); break;
        case MenuItem::kOpentmp1: viewer().Opentmp1Click(); break;
        case MenuItem::kMID1: viewer().SoundClick(SoundSwitch::kMID1); break;
        case MenuItem::kWAV1: viewer().SoundClick(SoundSwitch::kWAV1); break;
        case MenuItem::kOTHER1: viewer().SoundClick(SoundSwitch::kOTHER1); break;
      }
    });
  };
  h.font_click = [this] { Font1Click(); };
  h.index_click = [this] { Index1Click(); };
  h.about_click = [this] { About1Click(); };
  h.exit_click = [this] { form_->close(); };
  h.close = [this] { RequestClose(); };
  graphic_->key_pressed = [this] { form_->window.ShowAndRaise(); };
  h.raised = [this] { graphic_->RaiseIfOnTop(); };
  // Over the main window's top left, where a reader looking at the page sees it, moved back as far
  // as the screen needs to hold the whole picture.
  graphic_->first_place = [this] {
    const QSize screen = ScreenSize();
    return QPoint(std::clamp(form_->x(), 0, std::max(screen.width() - graphic_->OuterWidth(), 0)),
                  std::clamp(form_->y(), 0, std::max(screen.height() - graphic_->OuterHeight(), 0)));
  };
}

void QtFront::Start(const fs::path& program_directory, const std::optional<fs::path>& novel,
                    const ReaderSettings& settings) {
  kit_.RunHandler([&] { viewer().FormCreate(program_directory, novel); });
  ApplySettings(*form_, viewer(), settings);
}

void QtFront::TakeHandedNovel(const std::optional<fs::path>& novel) {
  if (kit_.closing() || quitting_ || finishing_) return;
  form_->window.ShowAndRaise();
  if (!novel) return;
  handed_ = novel;
  if (!handed_waiting_) OpenHandedNovelWhenIdle();
}

void QtFront::OpenHandedNovelWhenIdle() {
  handed_waiting_ = false;
  if (!handed_ || kit_.closing() || quitting_ || finishing_) return;
  const ReaderView view = viewer().view();
  // A box's modal loop or a handler below this event would be cut in the middle: Fixed1 is only
  // ever run from the idle loop, and so is this.
  if (kit_.depth() > 0 || QApplication::activeModalWidget() != nullptr || view.in_music_pause) {
    handed_waiting_ = true;
    QTimer::singleShot(kHandedRetryMs, this, [this] { OpenHandedNovelWhenIdle(); });
    return;
  }
  const fs::path novel = *handed_;
  handed_.reset();
  bool opened = false;
  kit_.RunHandler([&] { opened = viewer().OpenHandedNovel(novel); });
  if (!opened && !kit_.closing()) std::fprintf(stderr, "KAB: not a novel, not opened: %s\n", novel.c_str());
}

ReaderSettings QtFront::CurrentSettings() const {
  ReaderSettings s;
  const QRect outer = form_->frameGeometry();
  s.top = outer.top();
  s.left = outer.left();
  s.height = outer.height();
  s.width = outer.width();
  const QFont font = form_->Memo1()->font();
  s.font_name = font.family().toStdString();
  s.font_size = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  s.font_style = FontStyleNumber(font);
  const MenuState& menu = kit_.reader().menu_state();
  s.mid = menu.mid;
  s.wav = menu.wav;
  s.other = menu.other;
  return s;
}

ReaderSettings QtFront::Finish() {
  // StopSound ends the play with an end of its own; handed on from the final save's notice loop, it
  // would run Player1Notify inside FormDestroy.
  player_->SetWakeup({});
  QCoreApplication::removePostedEvents(this, kPlayEnded);
  finishing_ = true;
  // After an ordinary quit the kit is not closing yet, so the final save's write-error notice is
  // shown modally and the program ends once the reader has closed it. After a close that ended a
  // box, the kit is closing and the notice is passed over.
  kit_.Finish();
  return CurrentSettings();
}

void QtFront::HandlersUnwound() { QCoreApplication::quit(); }

void QtFront::RequestClose() {
  HideWindows();
  if (finishing_) {
    // A signal while the final save's notice is up ends the notice and what is left of FormDestroy.
    kit_.MarkClosing();
    RejectModalDialogs();
    return;
  }
  if (kit_.depth() == 0) {
    // No handler is running: the event loop ends and FormDestroy runs as the program ends, with the
    // reader still there to read the final save's notice. The font dialog is cancelled.
    quitting_ = true;
    RejectModalDialogs();
    QCoreApplication::quit();
    return;
  }
  kit_.MarkClosing();
  RejectModalDialogs();
  if (kit_.depth() == 0) QCoreApplication::quit();
}

void QtFront::HideWindows() {
  form_->hide();
  graphic_->hide();
  if (help_) help_->close();
}

void QtFront::RejectModalDialogs() {
  // Every modal loop that is up ends; the closing guard then throws out of the box's ShowModal.
  for (int guard = 0; guard < 16; ++guard) {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) break;
    dialog->reject();
  }
}

std::unique_ptr<AboutBox> QtFront::CreateAboutBox() {
  return std::make_unique<QtAboutBox>(form_.get(), [this](QtAboutBox& box) { return RunModal(box); });
}

bool QtFront::RunModal(QtAboutBox& box) {
  return kit_.RunModal(box, [&] { return box.form().exec() == QDialog::Accepted; });
}

void LayOutOpenDialog(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr) return;  // the desktop's own dialog, which lays itself out
  // Qt's own dialog gives the size, type and date columns fixed widths that cut a size such as
  // "123.45 KiB" or a Japanese date. Once a directory's entries are known, each of them takes the
  // width of its longest entry or its caption, and the name what is left; the dialog grows as far
  // as the screen lets it, so that the name keeps room.
  const auto fit = [&dialog, view] {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      header->setSectionResizeMode(column, QHeaderView::Interactive);
      const int width =
          std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column), header->sectionSizeHint(column));
      header->resizeSection(column, width);
      others += width;
    }
    const int wanted = others + kOpenDialogNameRoom + dialog.width() - view->viewport()->width();
    const int room = ScreenSize().width();
    if (dialog.width() < wanted) dialog.resize(std::min(wanted, room), dialog.height());
  };
  // Later, with the view as context: the dialog may be gone by then.
  QObject::connect(&dialog, &QFileDialog::directoryEntered, view, [view, fit] { QTimer::singleShot(0, view, fit); });
  if (auto* model = qobject_cast<QFileSystemModel*>(view->model()))
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view, fit] { QTimer::singleShot(0, view, fit); });
  fit();
}

std::optional<fs::path> QtFront::ChooseNovel() {
  QFileDialog dialog(form_.get(), QString::fromUtf8(kOpenDialogTitle), QString(), QString::fromUtf8(kOpenDialogFilter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  LayOutOpenDialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  if (chosen.isEmpty()) return std::nullopt;
  return fs::path(QFile::encodeName(chosen).toStdString());
}

void QtFront::ShowError(BytesView text) {
  if (kit_.closing()) {
    const std::string utf8 = Cp932ToUtf8(text);
    std::fprintf(stderr, "KAB: %s\n", utf8.c_str());
    return;
  }
  QMessageBox::critical(form_.get(), QString::fromUtf8(kApplicationTitle), ToQString(text));
}

ProgramAnswer QtFront::AskToRunProgram(const ProgramRequest& request) {
  QString command = QString::fromLocal8Bit(request.program.string());
  for (const Bytes& argument : request.arguments) command += QStringLiteral(" \"") + ToQString(argument) + '"';
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle),
                  QStringLiteral("The novel \u201c%1\u201d wants to start a program.").arg(ToQString(request.title)),
                  QMessageBox::NoButton, form_.get());
  box.setInformativeText(QStringLiteral("Novel: %1\n\nProgram: %2")
                             .arg(QString::fromLocal8Bit(request.novel.string()), command));
  box.setTextFormat(Qt::PlainText);
  QPushButton* once = box.addButton(QStringLiteral("Run once"), QMessageBox::AcceptRole);
  QPushButton* always = box.addButton(QStringLiteral("Always for this novel"), QMessageBox::AcceptRole);
  QPushButton* never = box.addButton(QStringLiteral("Never for this novel"), QMessageBox::RejectRole);
  QPushButton* not_now = box.addButton(QStringLiteral("Do not run"), QMessageBox::RejectRole);
  box.setDefaultButton(not_now);
  box.setEscapeButton(not_now);
  box.exec();
  const QAbstractButton* chosen = box.clickedButton();
  if (chosen == once) return ProgramAnswer::kRunOnce;
  if (chosen == always) return ProgramAnswer::kAlways;
  if (chosen == never) return ProgramAnswer::kNever;
  return ProgramAnswer::kDoNotRun;
}

void QtFront::ProcessMessages() {
  if (!viewer().view().in_music_pause) {
    QCoreApplication::processEvents();
    return;
  }
  // The pause waits for events instead of spinning.
  QEventLoop loop;
  QTimer::singleShot(kPauseSliceMs, &loop, &QEventLoop::quit);
  loop.exec();
}

bool QtFront::event(QEvent* event) {
  if (event->type() != kPlayEnded) return QObject::event(event);
  // Once the reader has quit, no handler runs any more, though FormDestroy is still to come.
  if (!quitting_) kit_.PlayEnded();
  return true;
}

void QtFront::Font1Click() {
  if (kit_.closing() || quitting_ || kit_.depth() > 0) return;
  const QFont memo = form_->Memo1()->font();
  QFontDialog dialog(form_.get());
  dialog.setObjectName(QStringLiteral("FDialog"));
  dialog.setCurrentFont(FontForDialog(memo));
  // What Ok on the untouched dialog gives back: the dialog's own reading of Memo1's font.
  const QFont offered = dialog.currentFont();
  if (dialog.exec() != QDialog::Accepted || kit_.closing() || quitting_) return;
  form_->Memo1()->setFont(FontFromDialog(memo, offered, dialog.selectedFont()));
}

std::vector<QString> QtFront::HelpFileCandidates() {
  const QString program = QCoreApplication::applicationDirPath();
  const QString name = QString::fromUtf8(kHelpFileName);
  return {QDir(program).filePath(name), QDir(program).filePath(QStringLiteral("../share/kab/") + name)};
}

void QtFront::Index1Click() {
  if (kit_.closing()) return;
  QString found;
  QStringList looked;
  for (const QString& candidate : HelpFileCandidates()) {
    looked << QDir::cleanPath(candidate);
    if (QFileInfo(candidate).isFile()) {
      found = candidate;
      break;
    }
  }
  if (found.isEmpty()) {
    QMessageBox::warning(form_.get(), QString::fromUtf8(kApplicationTitle),
                         QString::fromUtf8(kHelpMissing).arg(QString::fromUtf8(kHelpFileName), looked.join('\n')));
    return;
  }
  if (!help_) {
    help_ = new QTextBrowser();
    help_->setObjectName(QStringLiteral("HelpWindow"));
    help_->setWindowTitle(QString::fromUtf8(kHelpTitle));
    help_->setOpenExternalLinks(true);
    help_->resize(560, 480);
    // Beside the main window, where the page stays readable, or over its right part when the
    // screen has no room; a new window would otherwise open at 0,0 over the page.
    const QSize screen = ScreenSize();
    const QRect main = form_->frameGeometry();
    help_->move(std::clamp(main.right() + 1, 0, std::max(screen.width() - help_->width(), 0)),
                std::clamp(main.top(), 0, std::max(screen.height() - help_->height(), 0)));
  }
  QUrl url = QUrl::fromLocalFile(QFileInfo(found).absoluteFilePath());
  url.setFragment(QString::fromUtf8(kHelpTopic));
  help_->setSource(url);
  help_->scrollToAnchor(QString::fromUtf8(kHelpTopic));
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void QtFront::About1Click() {
  kit_.RunHandler([&] {
    std::unique_ptr<AboutBox> box = CreateAboutBox();
    box->SetComment(viewer().AboutComment());
    box->ShowModal();
  });
}

}  // namespace kab::reader::qt

#include "fronts/qt/history_window.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "fronts/qt/texts.h"

namespace kab::reader::qt {

QString BacklogText(const Backlog& backlog) {
  QString text;
  const auto& pages = backlog.pages();
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) text += QStringLiteral("\n");
    for (const Bytes& line : pages[i].lines) text += ToQString(line) + '\n';
    if (i + 1 >= pages.size()) continue;
    // The caption as the button showed it, and the choice as the page did.
    text += QStringLiteral("→ ") + ToQString(pages[i].pressed);
    if (!pages[i].pressed_text.empty()) text += QStringLiteral(": ") + ToQString(pages[i].pressed_text);
    text += '\n';
  }
  // The last line break would leave an empty line under the current page.
  if (text.endsWith('\n')) text.chop(1);
  return text;
}

HistoryWindow::HistoryWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HistoryWindow"));
  setWindowTitle(QString::fromUtf8(kHistoryTitle));
  setModal(false);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("HistoryText"));
  text_->setReadOnly(true);
  // Selectable by the mouse only: a text the reader cannot change shows no caret, and the arrows and
  // PageUp scroll it straight away instead of moving a caret up from the end first.
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setUndoRedoEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  resize(420, 360);
}

void HistoryWindow::ShowBacklog(const Backlog& backlog, const QFont& font) {
  text_->setFont(font);
  text_->setPlainText(BacklogText(backlog));
  text_->moveCursor(QTextCursor::End);
  text_->ensureCursorVisible();
  text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

}  // namespace kab::reader::qt

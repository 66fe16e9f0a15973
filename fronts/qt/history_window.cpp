#include "fronts/qt/history_window.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "fronts/qt/texts.h"

namespace kab::reader::qt {

namespace {

// The line under a page that another followed: the caption as the button showed it, and the
// choice as the page did.
QString PressLine(const BacklogPage& page) {
  QString text = QStringLiteral("→ ") + ToQString(page.pressed);
  if (!page.pressed_text.empty()) text += QStringLiteral(": ") + ToQString(page.pressed_text);
  return text + '\n';
}

// Page i's part of the text: a blank line before it unless it is the first, its lines, and its
// press unless it is the current page.
QString PagePart(const Backlog& backlog, size_t i) {
  const auto& pages = backlog.pages();
  QString text;
  if (i > 0) text += '\n';
  for (const Bytes& line : pages[i].lines) text += ToQString(line) + '\n';
  if (i + 1 < pages.size()) text += PressLine(pages[i]);
  return text;
}

}  // namespace

QString BacklogText(const Backlog& backlog) {
  QString text;
  for (size_t i = 0; i < backlog.pages().size(); ++i) text += PagePart(backlog, i);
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

void HistoryWindow::Rebuild(const Backlog& backlog) {
  Shown shown{backlog.rewrites(), backlog.first_number(), backlog.end_number(), false, {}};
  QString text;
  for (size_t i = 0; i < backlog.pages().size(); ++i) {
    const QString part = PagePart(backlog, i);
    shown.lengths.push_back(int(part.size()));
    text += part;
  }
  shown.chopped = text.endsWith('\n');
  if (shown.chopped) text.chop(1);
  text_->setPlainText(text);
  shown_ = std::move(shown);
  ++rebuilds_;
}

bool HistoryWindow::Append(const Backlog& backlog) {
  if (!shown_ || shown_->rewrites != backlog.rewrites()) return false;
  Shown& shown = *shown_;
  if (backlog.end_number() == shown.end) return true;
  // The page that was the current one must still be there, to take its press.
  if (shown.end == shown.first || backlog.first_number() >= shown.end || backlog.end_number() < shown.end) return false;
  const auto& pages = backlog.pages();
  QString added = shown.chopped ? QStringLiteral("\n") : QString();
  const QString press = PressLine(pages[size_t(shown.end - 1 - backlog.first_number())]);
  added += press;
  shown.lengths.back() += int(press.size());
  for (size_t i = size_t(shown.end - backlog.first_number()); i < pages.size(); ++i) {
    const QString part = PagePart(backlog, i);
    shown.lengths.push_back(int(part.size()));
    added += part;
  }
  shown.chopped = added.endsWith('\n');
  if (shown.chopped) added.chop(1);
  QTextCursor end(text_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(added);
  // The pages that dropped off, and the blank line before the page that is now the first.
  if (backlog.first_number() > shown.first) {
    int gone = 1;
    for (uint64_t n = shown.first; n < backlog.first_number(); ++n) {
      gone += shown.lengths.front();
      shown.lengths.pop_front();
    }
    shown.lengths.front() -= 1;
    QTextCursor start(text_->document());
    start.setPosition(gone, QTextCursor::KeepAnchor);
    start.removeSelectedText();
  }
  shown.first = backlog.first_number();
  shown.end = backlog.end_number();
  return true;
}

void HistoryWindow::ShowBacklog(const Backlog& backlog, const QFont& font) {
  if (text_->font() != font) text_->setFont(font);
  if (!Append(backlog)) Rebuild(backlog);
  text_->moveCursor(QTextCursor::End);
  text_->ensureCursorVisible();
  text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

}  // namespace kab::reader::qt

// history_window: the pages of this reading, read back in a window of their own beside the page:
// each page's lines, the choice taken after it, the current page last, opened scrolled to its end
// where the reader left off. Read-only; Escape closes it, as it closes any dialog.
// Trap: it shows the backlog as it stood when opened (or refreshed); the front refreshes it after a
// page turn while it is up, never from inside a handler of the core.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>

#include "reader/backlog.h"

namespace kab::reader::qt {

class HistoryWindow : public QDialog {
 public:
  explicit HistoryWindow(QWidget* parent);
  // The backlog's text, scrolled to its end.
  void ShowBacklog(const Backlog& backlog, const QFont& font);
  QPlainTextEdit* text() { return text_; }

 private:
  QPlainTextEdit* text_;
};

// The history window's text: each page's lines, then "→ " and the caption pressed after it with the
// choice's text ("→ A: 本を手に取る"; "→ Next" alone where no choice stood); a blank line between pages.
QString BacklogText(const Backlog& backlog);

}  // namespace kab::reader::qt

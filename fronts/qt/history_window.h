// history_window: the pages of this reading, read back in a window of their own beside the page:
// each page's lines, the choice taken after it, the current page last, opened scrolled to its end
// where the reader left off. Read-only; Escape closes it, as it closes any dialog.
// Trap: it shows the backlog as it stood when opened (or refreshed); the front refreshes it after a
// page turn while it is up, never from inside a handler of the core. A refresh appends the pages
// added since (and lets the oldest go) by the backlog's page numbers; the whole text is set again
// only after going back or a new reading, so that a page turned costs one page, not 250.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <cstdint>
#include <deque>
#include <optional>

#include "reader/backlog.h"

namespace kab::reader::qt {

class HistoryWindow : public QDialog {
 public:
  explicit HistoryWindow(QWidget* parent);
  // The backlog's text, scrolled to its end.
  void ShowBacklog(const Backlog& backlog, const QFont& font);
  QPlainTextEdit* text() { return text_; }
  // How many times the text was set whole, for the tests and the benchmark.
  uint64_t rebuilds() const { return rebuilds_; }

 private:
  void Rebuild(const Backlog& backlog);
  // False when the text must be set whole.
  bool Append(const Backlog& backlog);

  QPlainTextEdit* text_;
  // What the text shows: the backlog's numbers then, and the length of each page's part of the
  // text (in the document's positions), oldest first.
  struct Shown {
    uint64_t rewrites = 0;
    uint64_t first = 0;
    uint64_t end = 0;
    bool chopped = false;  // the last line break left off
    std::deque<int> lengths;
  };
  std::optional<Shown> shown_;
  uint64_t rebuilds_ = 0;
};

// The history window's text: each page's lines, then "→ " and the caption pressed after it with the
// choice's text ("→ A: 本を手に取る"; "→ Next" alone where no choice stood); a blank line between pages.
QString BacklogText(const Backlog& backlog);

}  // namespace kab::reader::qt

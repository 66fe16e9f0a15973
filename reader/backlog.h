// backlog: the pages of this reading as they were shown, oldest first, each with the caption of the
// button pressed after it, for a history window; and the story states as each page began, for going
// back. Both are bounded and drop their oldest first.
//
// Trap: the two lists move together only while a novel is open: each page the reader shows adds one
// entry to each, going back takes the current page off both. The steps end with the reading (the
// end of the story, a close), the pages stay on to be read until another reading starts; so there
// are never more steps than pages.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "engine/story.h"
#include "formats/bytes.h"

namespace kab::reader {

struct BacklogPage {
  std::vector<Bytes> lines;  // Memo1's lines once the page was shown (Shift-JIS)
  Bytes pressed;             // the caption of the button pressed after it; empty for the current page
  Bytes pressed_text;        // the text of the choice pressed, as the page showed it; empty for "Next"
                             // without a choice of its own and for the current page
};

class Backlog {
 public:
  static constexpr size_t kMaxPages = 250;

  void Clear();
  void Add(const std::vector<Bytes>& lines);
  // The caption pressed on the current page and its choice's text; empty takes the press back (it
  // led nowhere).
  void SetPressed(BytesView caption, BytesView text = {});
  void DropLast();
  const std::deque<BacklogPage>& pages() const { return pages_; }

 private:
  std::deque<BacklogPage> pages_;
  // Pages dropped, whose strings the next pages are copied into: a page turn allocates nothing
  // here once the backlog has been full or a reading has ended.
  std::vector<BacklogPage> spare_;
};

// The story state as each page of the reading began (its block and offset set), the current page's
// last: running that state again gives the page again.
class StepHistory {
 public:
  // Steps back a reader can take; the current page's state is kept on top of them.
  static constexpr size_t kMaxSteps = 100;

  void Clear();
  void Push(const engine::NovelState& state);
  void DropLast();
  size_t size() const { return steps_.size(); }
  const engine::NovelState& back() const { return *steps_.back(); }

 private:
  // Held by pointer: a state is larger than a deque's block, so each step pushed would allocate
  // a block of its own, and moving one moves every string it holds.
  std::deque<std::unique_ptr<engine::NovelState>> steps_;
  // Steps dropped, whose strings the next steps are copied into, as the backlog's spare pages.
  std::vector<std::unique_ptr<engine::NovelState>> spare_;
};

}  // namespace kab::reader

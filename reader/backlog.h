// backlog: the pages of this reading as they were shown, oldest first, each with the caption of the
// button pressed after it, for a history window; and the story states as each page began, for going
// back. Both are bounded and drop their oldest first. The pages are numbered as they come, so
// that a view of them appends the new ones instead of showing them all again. ReadingHistory is
// the reader's part that keeps the two.
//
// Trap: the two lists move together only while a novel is open: each page the reader shows adds one
// entry to each, going back takes the current page off both. The steps end with the reading (the
// end of the story, a close), the pages stay on to be read until another reading starts; so there
// are never more steps than pages.
#pragma once

#include <cstddef>
#include <cstdint>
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

  // pages()[i] is page number first_number() + i; the next page added gets end_number(). A view
  // that has shown the pages up to end_number() appends those after it, as long as rewrites() is
  // what it was then: it counts the changes that are no page added at the end (going back, a new
  // reading). The oldest pages dropping off and the press on the current page are none: a view
  // shows no press under the current page.
  uint64_t first_number() const { return first_number_; }
  uint64_t end_number() const { return first_number_ + pages_.size(); }
  uint64_t rewrites() const { return rewrites_; }

 private:
  std::deque<BacklogPage> pages_;
  uint64_t first_number_ = 0;
  uint64_t rewrites_ = 0;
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

// The reader's history: the pages of the reading to be read back, and its steps to go back by,
// kept moving together.
class ReadingHistory {
 public:
  // A reading starts (an opening, the temporary save's): what was read before belongs to another.
  void StartReading() {
    pages_.Clear();
    steps_.Clear();
  }
  // The reading ends (the end of the story, a close): no going back, the pages stay to be read.
  void EndSteps() { steps_.Clear(); }
  // A page begins with this story state: a step, unless going back runs the page again.
  void PageBegins(const engine::NovelState& start) { steps_.Push(start); }
  // What the page showed once it was shown (as far as it got, when it failed).
  void PageShown(const std::vector<Bytes>& lines) { pages_.Add(lines); }
  // The caption pressed on the current page and its choice's text; empty takes the press back.
  void Pressed(BytesView caption, BytesView text = {}) { pages_.SetPressed(caption, text); }
  bool CanGoBack() const { return steps_.size() >= 2; }
  // One step back, when CanGoBack: the current page and the one gone back to leave the pages (run
  // again, it is read anew); the story state that page began with, to run it from.
  const engine::NovelState& GoBack();

  const Backlog& pages() const { return pages_; }
  size_t steps() const { return steps_.size(); }

 private:
  Backlog pages_;
  StepHistory steps_;
};

}  // namespace kab::reader

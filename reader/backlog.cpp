#include "reader/backlog.h"

namespace kab::reader {

void Backlog::Clear() {
  first_number_ = end_number();
  pages_.clear();
  ++rewrites_;
}

void Backlog::Add(std::vector<Bytes> lines) {
  if (pages_.size() >= kMaxPages) {
    pages_.pop_front();
    ++first_number_;
  }
  pages_.push_back(BacklogPage{std::move(lines), Bytes(), Bytes()});
}

void Backlog::SetPressed(BytesView caption, BytesView text) {
  if (pages_.empty()) return;
  pages_.back().pressed = Bytes(caption);
  pages_.back().pressed_text = Bytes(text);
}

void Backlog::DropLast() {
  if (pages_.empty()) return;
  pages_.pop_back();
  ++rewrites_;
}

void StepHistory::Push(const engine::NovelState& state) {
  if (steps_.size() > kMaxSteps) steps_.pop_front();
  steps_.push_back(state);
}

void StepHistory::DropLast() {
  if (!steps_.empty()) steps_.pop_back();
}

const engine::NovelState& ReadingHistory::GoBack() {
  steps_.DropLast();
  pages_.DropLast();
  pages_.DropLast();
  return steps_.back();
}

}  // namespace kab::reader

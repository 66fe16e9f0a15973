#include "reader/backlog.h"

namespace kab::reader {

void Backlog::Clear() {
  first_number_ = end_number();
  for (BacklogPage& page : pages_) spare_.push_back(std::move(page));
  pages_.clear();
  ++rewrites_;
}

void Backlog::Add(const std::vector<Bytes>& lines) {
  if (pages_.size() >= kMaxPages) {
    spare_.push_back(std::move(pages_.front()));
    pages_.pop_front();
    ++first_number_;
  }
  if (spare_.empty()) {
    pages_.push_back(BacklogPage{lines, Bytes(), Bytes()});
    return;
  }
  pages_.push_back(std::move(spare_.back()));
  spare_.pop_back();
  BacklogPage& page = pages_.back();
  page.lines.assign(lines.begin(), lines.end());
  page.pressed.clear();
  page.pressed_text.clear();
}

void Backlog::SetPressed(BytesView caption, BytesView text) {
  if (pages_.empty()) return;
  pages_.back().pressed = Bytes(caption);
  pages_.back().pressed_text = Bytes(text);
}

void Backlog::DropLast() {
  if (pages_.empty()) return;
  spare_.push_back(std::move(pages_.back()));
  pages_.pop_back();
  ++rewrites_;
}

void StepHistory::Clear() {
  for (std::unique_ptr<engine::NovelState>& step : steps_) spare_.push_back(std::move(step));
  steps_.clear();
}

void StepHistory::Push(const engine::NovelState& state) {
  if (steps_.size() > kMaxSteps) {
    spare_.push_back(std::move(steps_.front()));
    steps_.pop_front();
  }
  if (spare_.empty()) {
    steps_.push_back(std::make_unique<engine::NovelState>(state));
    return;
  }
  steps_.push_back(std::move(spare_.back()));
  spare_.pop_back();
  *steps_.back() = state;
}

void StepHistory::DropLast() {
  if (steps_.empty()) return;
  spare_.push_back(std::move(steps_.back()));
  steps_.pop_back();
}

const engine::NovelState& ReadingHistory::GoBack() {
  steps_.DropLast();
  pages_.DropLast();
  pages_.DropLast();
  return steps_.back();
}

}  // namespace kab::reader

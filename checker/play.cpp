#include "checker/play.h"

#include <algorithm>
#include <string>

#include "engine/grammar.h"
#include "engine/reading.h"
#include "formats/user_data.h"

namespace kab::checker {

namespace {

// The prompts the reader asks, in order, each answered with what its edit box shows: the value the
// slot holds. "Ok" on an empty box shows the prompt again, so an empty value gets kEmptyAnswer.
std::vector<Bytes> PromptAnswers(const UserData& slot) {
  std::vector<Bytes> answers;
  for (size_t i = 0; i < kVariableCount; ++i) {
    if (slot.prompts[i] == kUndefinedVariable) continue;
    answers.push_back(slot.values[i].empty() ? Bytes(kEmptyAnswer) : slot.values[i]);
  }
  return answers;
}

void AnswerPrompts(engine::NovelState& state) {
  for (size_t i = 0; i < kVariableCount; ++i) {
    if (state.prompts[i] == kUndefinedVariable) continue;
    if (state.values[i].empty()) state.values[i] = kEmptyAnswer;
    state.values[i].resize(std::min(state.values[i].size(), kVariableFieldLength));
  }
}

UserData FreshSlot(const NovelMap& map) {
  const VariableSection& v = map.variables;
  UserData slot;
  ParseUserData(FormatFreshUserData(v.title, v.prompts, v.values, true), slot);
  return slot;
}

// A null answers means that the slot opens without prompts. Answers "Ann" and "x" add "ok", "type
// x", "ok" after the three opening lines: a proposed value needs only the confirmation.
void AppendOpening(std::vector<Bytes>& lines, const std::vector<Bytes>* answers) {
  lines.push_back("press 1");
  lines.push_back("slot 1");
  lines.push_back("ok");
  if (answers == nullptr) return;
  for (const Bytes& answer : *answers) {
    if (answer == kEmptyAnswer) lines.push_back(Concat({"type ", kEmptyAnswer}));
    lines.push_back("ok");
  }
}

}  // namespace

PageKind ClassifyPage(const engine::Page& page) {
  using engine::PageEnd;
  switch (page.end) {
    case PageEnd::kChoices:
    case PageEnd::kOneChoice:
    case PageEnd::kNext: return PageKind::kChoices;
    case PageEnd::kEndOfStory: return PageKind::kEnding;
    case PageEnd::kFileAddressError: return PageKind::kAddressError;
    // The chain's block was found, so the reader cut it for its length; whether it goes round
    // only the search can tell, by reading on (explore.cpp).
    case PageEnd::kJumpAddressError:
      return page.state.current_offset >= 0 ? PageKind::kNoWaitBound : PageKind::kJumpError;
    case PageEnd::kNextAddressError: return PageKind::kJumpError;
    case PageEnd::kFailed: return page.record_budget_spent ? PageKind::kRecordBudget : PageKind::kPageError;
  }
  return PageKind::kPageError;
}

int PageBlock(const engine::Story& story, const NovelMap& map, const engine::Page& page) {
  if (page.read.empty()) return -1;
  const engine::ReadRange& last = page.read.back();
  const int block = map.BlockAt(last.to - 1);
  if (block <= 0) return block;
  const int64_t start = map.blocks[size_t(block)].start;
  using engine::PageEnd;
  if (last.from >= start || (page.end != PageEnd::kNext && page.end != PageEnd::kNextAddressError)) return block;
  // The reading ran on into this block from the one before, and "Next" ended it: the list before
  // took this block's first records for its jump section when the page ended with them. A head
  // that read on into this block reads more than that.
  return engine::JumpSectionEnd(story.records, start, last.to) == last.to ? block - 1 : block;
}

// One range can run through several blocks, and all of them are marked. Only the last range is cut
// back to page_block. Marks are added and not cleared, so entered can gather many pages; it needs
// one element per block.
void MarkEntered(const NovelMap& map, const engine::Page& page, int page_block, std::vector<uint8_t>& entered) {
  for (size_t r = 0; r < page.read.size(); ++r) {
    int first = map.BlockAt(page.read[r].from);
    int last = map.BlockAt(page.read[r].to - 1);
    if (first < 0 || last < 0) continue;
    if (r + 1 == page.read.size() && page_block >= 0) last = std::min(last, page_block);
    for (int b = first; b <= last; ++b) entered[size_t(b)] = 1;
  }
}

engine::NovelState FreshSlotState(const engine::Story& story, const NovelMap& map) {
  engine::NovelState state;
  static_cast<UserData&>(state) = FreshSlot(map);
  AnswerPrompts(state);
  engine::StartAtFirstBlock(story, state);
  return state;
}

engine::NovelState AfterChoice(const engine::Story& story, const engine::Page& page, size_t k) {
  return engine::AfterChoice(story, page, page.choices[k]);
}

engine::NovelState NextReading(const engine::Story& story, const engine::Page& page) {
  engine::Reopening reopening = engine::ReopenAfterEnd(story, page);
  if (reopening.fresh) {
    AnswerPrompts(reopening.state);
    engine::StartAtFirstBlock(story, reopening.state);
  }
  return std::move(reopening.state);
}

bool ReopeningAsksPrompts(const engine::Story& story) {
  return !story.index.empty() && story.index.front().name == kFreshBlockName;
}

std::vector<Bytes> OpeningLines(const NovelMap& map) {
  std::vector<Bytes> lines;
  std::vector<Bytes> answers = PromptAnswers(FreshSlot(map));
  AppendOpening(lines, &answers);
  return lines;
}

// Without prompts on reopening, the route 2, 0, 1 gives the opening lines, then "press 2", "press
// 1", "slot 1", "ok", "press 1".
std::vector<Bytes> RouteLines(const engine::Story& story, const NovelMap& map, const std::vector<uint8_t>& route) {
  std::vector<Bytes> lines = OpeningLines(map);
  std::vector<Bytes> answers = PromptAnswers(FreshSlot(map));
  const bool asks = ReopeningAsksPrompts(story);
  for (uint8_t press : route) {
    if (press == 0) {
      AppendOpening(lines, asks ? &answers : nullptr);
    } else {
      lines.push_back("press " + std::to_string(press));
    }
  }
  return lines;
}

}  // namespace kab::checker

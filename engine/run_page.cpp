// run_page: the interpreter. RunPage reads one block of the record file: the block head's guards
// and operations, any no-wait chain, the body's text and commands, the choices whose conditions
// hold, and the end of the story. Each step below carries the rule it follows.
#include <algorithm>
#include <new>

#include "engine/grammar.h"
#include "engine/page.h"
#include "engine/texts.h"
#include "formats/novel_file.h"
#include "formats/records.h"

namespace kab::engine {

namespace {

// A hostile novel must not hang the reader: a chain of no-wait blocks that never reaches a page
// ends with "Jump address error.", and a page that reads more records than any real page ends with
// the error report (a jump section can be long, so hops alone do not bound the work). A real
// novel's chains and pages are far shorter than both bounds.
constexpr int kMaxNoWaitHops = 4096;
constexpr int64_t kMaxPageRecords = 65536;

bool StartsWith(BytesView record, char c) { return !record.empty() && record[0] == c; }

// The effect of each command of kCommandWords.
constexpr EffectKind EffectOf(CommandKind kind) {
  switch (kind) {
    case CommandKind::kBackground: return EffectKind::kBackground;
    case CommandKind::kTextColour: return EffectKind::kTextColour;
    case CommandKind::kSound: return EffectKind::kSound;
    case CommandKind::kMusic: return EffectKind::kMusic;
    case CommandKind::kPicture: return EffectKind::kPicture;
  }
  return EffectKind::kProgram;
}

constexpr size_t kMaxCommandLine = 249;

// Every "%P%" becomes the novel directory; the inserted text is not searched again. The result is
// not cut: the record is at most 255 bytes, but the path it names may be longer (a novel in a deep
// directory would lose its music and pictures). inserted, when given, marks each byte of the
// result that came from the directory.
Bytes ExpandPathMarker(BytesView record, BytesView directory, std::vector<bool>* inserted = nullptr) {
  Bytes out;
  size_t from = 0;
  auto keep = [&](BytesView part, bool from_directory) {
    out.append(part);
    if (inserted) inserted->insert(inserted->end(), part.size(), from_directory);
  };
  for (size_t at; (at = record.find(kPathMarker, from)) != BytesView::npos; from = at + kPathMarker.size()) {
    keep(record.substr(from, at - from), false);
    keep(directory, true);
  }
  keep(record.substr(from), false);
  return out;
}

}  // namespace

Bytes ExpandedFileName(BytesView file_name, BytesView directory) { return ExpandPathMarker(file_name, directory); }

namespace {

// Where a part of a command line stands in it: [begin, end), its quotes included.
struct PartSpan {
  size_t begin = 0, end = 0;
};

// SplitCommandLine's rule, where a byte for which literal() holds is part text whatever it is.
// spans, when given, gets where each part stands.
template <typename Literal>
std::vector<Bytes> SplitParts(BytesView command_line, Literal&& literal, std::vector<PartSpan>* spans = nullptr) {
  std::vector<Bytes> parts;
  Bytes part;
  bool in_part = false;
  bool quoted = false;
  size_t begin = 0;
  auto start = [&](size_t i) {
    if (!in_part) begin = i;
    in_part = true;
  };
  auto end = [&](size_t i) {
    parts.push_back(std::move(part));
    if (spans) spans->push_back({begin, i});
  };
  for (size_t i = 0; i < command_line.size(); ++i) {
    const char c = command_line[i];
    if (literal(i)) {
      start(i);
      part += c;
    } else if (c == '"') {
      start(i);
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_part) end(i);
      part.clear();
      in_part = false;
    } else {
      start(i);
      part += c;
    }
  }
  if (in_part) end(command_line.size());
  return parts;
}

// Each choice's button and caption: the list from the left on the highest buttons, lettered from
// A, or "Next" alone. The one rule for how choices are named; the choice list's lines use it.
void LabelChoices(Page& page) {
  const size_t count = page.choices.size();
  for (size_t k = 0; k < count; ++k) {
    Choice& choice = page.choices[k];
    choice.button = int(count - k);
    choice.label = count == 1 ? Bytes(MessageText(Message::kNext)) : Bytes(1, char('A' + k));
  }
}

class PageReader {
 public:
  PageReader(const Story& story, Page& page) : story_(story), page_(page), novel_(page.state) {}

  void Run();

 private:
  void ReadRecord();
  Bytes ReadJumpTarget();
  void RunHead();
  bool FollowNoWait(int hops);
  void RunBody();
  void ExecuteCommand();
  void GatherChoices();
  void Line(Bytes text, bool in_choice_list = false) {
    page_.effects.push_back({EffectKind::kLine, std::move(text), 0, {}, in_choice_list});
  }

  const Story& story_;
  Page& page_;
  NovelState& novel_;
  int64_t position_ = 0;
  int64_t records_read_ = 0;
  // The record at the reading position, inside story_.records: a page reads hundreds of records,
  // and copying each would cost more than reading it.
  BytesView record_;
};

// A record at the reading position. Reading at the variable section or beyond ends the page with
// the error report; a record cut by the end of the file is damage.
void PageReader::ReadRecord() {
  if (!story_.open) throw PageError(Message::kNovelNotOpen);
  if (++records_read_ > kMaxPageRecords) {
    page_.record_budget_spent = true;
    throw PageError(Message::kPageTooLong);
  }
  if (position_ >= story_.records_end) {
    if (position_ >= int64_t(story_.records.size())) throw FormatError(Damage::kRecordPastEnd);
    throw PageError(Message::kPagePastStory);
  }
  RecordReader reader(story_.records);
  reader.Seek(position_);
  record_ = reader.ReadRecord();
  std::vector<ReadRange>& read = page_.read;
  if (read.empty() || read.back().to != position_) read.push_back({position_, position_});
  position_ = reader.Tell();
  read.back().to = position_;
}

// A jump section: conditional jumps "?units,target" tried in order, then one target record; the
// first jump that holds names the target, and the rest of the section is read over (grammar.h:
// JumpSectionEnd). An empty target reads on.
Bytes PageReader::ReadJumpTarget() {
  Bytes result;
  while (result.empty()) {
    ReadRecord();
    if (StartsWith(record_, '?')) {
      if (EvaluateCondition(novel_, JumpCondition(record_))) {
        result = Bytes(JumpTarget(record_));
        do ReadRecord();
        while (StartsWith(record_, '?'));
      }
    } else {
      result = Bytes(JumpTarget(record_));
    }
  }
  return result;
}

// The head: "!" operations run, a "?" guard that fails skips the record it guards. On resuming a
// save the head already ran before it: guards are skipped with what they guard, so a guarded end
// record does not end the story on resuming.
void PageReader::RunHead() {
  ReadRecord();
  if (novel_.resume) {
    while (StartsWith(record_, '!') || StartsWith(record_, '?')) {
      if (StartsWith(record_, '?')) ReadRecord();
      ReadRecord();
    }
    novel_.resume = false;
    return;
  }
  while (StartsWith(record_, '!') || StartsWith(record_, '?')) {
    if (StartsWith(record_, '?')) {
      if (!EvaluateCondition(novel_, record_)) ReadRecord();
    } else {
      ExecuteOperation(novel_, record_);
    }
    ReadRecord();
  }
}

// "@NOWAIT" after the head: the "?END" that always follows, then a jump section whose block is
// read at once, head and all. False when the chain breaks (missing block, or too long).
bool PageReader::FollowNoWait(int hops) {
  ReadRecord();
  novel_.block_name = ReadJumpTarget();
  novel_.current_offset = FindBlock(story_.index, novel_.block_name);
  if (novel_.current_offset < 0 || hops >= kMaxNoWaitHops) {
    Line(Bytes(MessageText(Message::kJumpAddressError)));
    return false;
  }
  page_.no_wait_hops = hops + 1;
  position_ = novel_.current_offset;
  return true;
}

// The body: text lines with %1..%9 substituted, and ">" commands, up to the choice list or the
// end record.
void PageReader::RunBody() {
  page_.effects.push_back({EffectKind::kClear, {}, 0, {}});
  while (!StartsWith(record_, '?') && record_ != kEndRecord) {
    if (StartsWith(record_, '>')) {
      ExecuteCommand();
    } else {
      Line(SubstitutedVariables(novel_, record_));
    }
    ReadRecord();
  }
}

// A command record by its row of kCommandWords: its effect, with a colour code (bytes 6 and 7) or
// a file name (the rest); any other ">" record is a program and its arguments. "%P%" is expanded
// in every command before its word is looked at.
void PageReader::ExecuteCommand() {
  Bytes record = ExpandPathMarker(record_, story_.path_marker_text);
  const CommandWord* command = FindCommandWord(record);
  if (command == nullptr) {
    page_.effects.push_back({EffectKind::kProgram, std::move(record), 0, ParseProgramRecord(record_, story_.path_marker_text)});
    return;
  }
  BytesView rest = BytesView(record).substr(5);
  switch (command->operand) {
    case CommandOperand::kColourCode:
      page_.effects.push_back({EffectOf(command->kind), {}, ConvertOrThrow(rest.substr(0, 2)), {}});
      break;
    case CommandOperand::kFileName: page_.effects.push_back({EffectOf(command->kind), Bytes(rest), 0, {}}); break;
  }
}

// The choice list: up to six "?condition" records, each followed by its text and its jump
// section; those whose condition fails are read over. "?END" closes the list, and after it stands
// the jump that "Next" follows when no choice held.
void PageReader::GatherChoices() {
  std::vector<Choice>& choices = page_.choices;
  for (int place = 1; choices.size() < size_t(kButtonCount) && record_ != kEndListRecord; ++place) {
    if (EvaluateCondition(novel_, record_)) {
      ReadRecord();
      Choice choice{0, {}, SubstitutedVariables(novel_, record_), {}};
      choice.target = ReadJumpTarget();
      choices.push_back(std::move(choice));
      page_.choice_places.push_back(place);
    } else {
      ReadRecord();
      ReadJumpTarget();
    }
    ReadRecord();
  }

  if (choices.empty()) {
    Choice next{0, {}, {}, ReadJumpTarget()};
    choices.push_back(std::move(next));
    page_.end = FindBlock(story_.index, choices[0].target) < 0 ? PageEnd::kNextAddressError : PageEnd::kNext;
    if (page_.end == PageEnd::kNextAddressError) Line(Bytes(MessageText(Message::kJumpAddressError)));
  } else if (choices.size() == 1) {
    Line(Concat({MessageText(Message::kFullWidthSpace), choices[0].text}), true);
    page_.end = PageEnd::kOneChoice;
  } else {
    Line(" ", true);
    LabelChoices(page_);
    for (const Choice& choice : choices) Line(Concat({" ", choice.label, ": ", choice.text}), true);
    page_.end = PageEnd::kChoices;
  }
}

void PageReader::Run() {
  // 1. An offset that names no block: the address error, and nothing else happens.
  if (novel_.current_offset < 0) {
    Line(Bytes(MessageText(Message::kFileAddressError)));
    page_.end = PageEnd::kFileAddressError;
    return;
  }
  page_.head_ran = true;
  // 2. The head, and the blocks of a no-wait chain, each with its head.
  page_.failed_in = PageStage::kHead;
  position_ = novel_.current_offset;
  for (int hops = 0;; ++hops) {
    RunHead();
    if (record_ != kNoWaitRecord) break;
    if (!FollowNoWait(hops)) {
      page_.end = PageEnd::kJumpAddressError;
      return;
    }
  }
  // 3. The body.
  page_.failed_in = PageStage::kBody;
  RunBody();
  // 4. The end record, else the choices.
  page_.failed_in = PageStage::kChoices;
  if (record_ == kEndRecord) {
    page_.end = PageEnd::kEndOfStory;
    return;
  }
  GatherChoices();
}

}  // namespace

void AttachRecords(Story& story, Bytes records) {
  story.records = std::move(records);
  int64_t size = int64_t(story.records.size());
  int32_t variables = FindBlock(story.index, kVariableBlock);
  story.records_end = variables >= 0 && variables < size ? variables : size;
  story.open = true;
}

Page RunPage(const Story& story, const NovelState& state) {
  Page page;
  RunPage(story, state, page);
  return page;
}

void RunPage(const Story& story, const NovelState& state, Page& page) {
  {
    // A fresh page, but with the room of the old one's lists and state.
    std::vector<Effect> effects = std::move(page.effects);
    std::vector<Choice> choices = std::move(page.choices);
    std::vector<ReadRange> read = std::move(page.read);
    std::vector<int> choice_places = std::move(page.choice_places);
    NovelState kept = std::move(page.state);
    page = Page();
    effects.clear();
    choices.clear();
    read.clear();
    choice_places.clear();
    kept = state;
    page.effects = std::move(effects);
    page.choices = std::move(choices);
    page.read = std::move(read);
    page.choice_places = std::move(choice_places);
    page.state = std::move(kept);
  }
  PageReader reader(story, page);
  try {
    reader.Run();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const PageError& e) {
    page.failure = e.what();
    page.end = PageEnd::kFailed;
  } catch (const ConversionError& e) {
    page.failure = Bytes(e.message());
    page.end = PageEnd::kFailed;
  } catch (const FormatError& e) {
    page.failure = Concat({MessageText(Message::kDamaged), DamageText(e.damage())});
    page.end = PageEnd::kFailed;
  }
  // Also the choices a failed page gathered before it failed.
  LabelChoices(page);
}

std::vector<Bytes> SplitCommandLine(BytesView command_line) {
  return SplitParts(command_line, [](size_t) { return false; });
}

ProgramCall ParseProgramRecord(BytesView record, BytesView directory) {
  std::vector<bool> inserted;
  Bytes line = ExpandPathMarker(record.substr(std::min<size_t>(1, record.size())), directory, &inserted);
  auto literal = [&](size_t i) { return bool(inserted[i]); };
  size_t program_end = 0;
  while (program_end < line.size() && (line[program_end] != ' ' || inserted[program_end])) ++program_end;
  // The 249 bytes cut the novel's own text, never a path it names through "%P%": the program file
  // and an argument that holds the novel directory stay whole (a novel in a deep directory would
  // start a program on a path cut short), and what follows the cut goes.
  size_t kept = std::min(line.size(), std::max(kMaxCommandLine, program_end));
  if (kept < line.size()) {
    std::vector<PartSpan> spans;
    SplitParts(line, literal, &spans);
    for (const PartSpan& span : spans) {
      if (span.begin >= kept || span.end <= kept) continue;
      const auto first = inserted.begin() + ptrdiff_t(span.begin), last = inserted.begin() + ptrdiff_t(span.end);
      if (std::find(first, last, true) != last) kept = span.end;
    }
  }
  line.resize(kept);
  inserted.resize(kept);
  ProgramCall call;
  call.program = line.substr(0, program_end);
  std::vector<Bytes> parts = SplitParts(line, literal);
  if (parts.size() > 1) call.arguments.assign(parts.begin() + 1, parts.end());
  return call;
}

}  // namespace kab::engine

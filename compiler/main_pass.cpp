#include "compiler/main_pass.h"

#include <string>
#include <utility>

#include "formats/block_index.h"
#include "formats/cp932.h"
#include "formats/grammar_forms.h"
#include "formats/records.h"

namespace kab {

namespace {

constexpr size_t kLongLine = 230;
constexpr size_t kMaxTitleFromHeader = 248;

bool IsLetter(char ch) { return ch >= 'A' && ch <= 'Z'; }

size_t CommaOrEnd(BytesView line) {
  size_t comma = line.find(',');
  return comma == BytesView::npos ? line.size() : comma;
}

}  // namespace

// The next line, counted, on every line of the source: inline, with the rare cut line's note apart.
inline bool MainPass::ReadLine(BytesView& line) {
  if (!source_.Next(line)) return false;
  if (line_number_ >= limits_.max_lines) ReportError(Msg::kSourceTooLarge);
  ++line_number_;
  if (source_.cut_from() != 0) [[unlikely]] NoteCutLine(line);
  return true;
}

// Every offset into the record file is an int32 of the index: stop at the first record after
// which the reserved part's offsets might no longer fit, before anything wraps.
inline void MainPass::WriteRecord(BytesView text) {
  records_.WriteRecord(text);
  if (records_.Size() + kReservedPartBytes > limits_.max_offset) [[unlikely]] ReportError(Msg::kSourceTooLarge);
}

MainPass::MainPass(Console& console, Diagnostics& diagnostics, SourceLines& source, OutputFile& kaj,
                 RecordWriter& records, const CompileLimits& limits)
    : console_(console), diagnostics_(diagnostics), source_(source), kaj_(kaj), records_(records), limits_(limits) {
  jumps_.Reserve(source.size());
  // Room for every block a novel may have: grown by doubling, the lists would fault in their pages
  // twice; room not used costs address space only.
  block_names_.reserve(kMaxStoryBlocks + 1);
  block_lines_.reserve(kMaxStoryBlocks + 1);
  variables_.prompts.fill(Bytes(kUndefinedVariable));
  variables_.values.fill(Bytes(kUndefinedVariable));
}

void MainPass::RunMainPass() {
  BytesView line;
  while (ReadLine(line)) {
    as_written_ = line_ = line;
    if (line.empty()) {
      if (stage_ == Stage::kAfterBlockLine || stage_ == Stage::kAfterBodyLine) {
        WriteRecord(kBlankRecord);
        stage_ = Stage::kAfterBodyLine;
      }
      continue;
    }
    Dispatch();
    if (line_.size() > kLongLine) ReportWarning(Msg::kLineTooLong);
  }
}

void MainPass::RunEndChecks() {
  console_.WriteLine(Concat({Text(Msg::kLineCount), std::to_string(line_number_)}));
  if (stage_ == Stage::kBeforeFirstBlock) ReportError(Msg::kNoBlocks);
  console_.WriteLine(Concat({Text(Msg::kBlockCount), std::to_string(block_count_)}));
  if (stage_ == Stage::kAfterEnd || stage_ == Stage::kAfterJumpTarget) return;
  if (stage_ == Stage::kAfterChoiceTarget) {
    WriteRecord(kEndListRecord);
    ReportWarning(Msg::kEndMissing);
    return;
  }
  ReportError(Msg::kBlockNotFinished);
}

void MainPass::Dispatch() {
  switch (line_[0]) {
    case '!': CheckOperation(); break;
    case '#': CheckBlockLine(); break;
    case '%':
      if (stage_ == Stage::kBeforeFirstBlock)
        CheckVariableDefinition();
      else
        CheckText();
      break;
    case '/': CheckEnd(); break;
    case ';': break;
    case '>': CheckCommand(); break;
    case '?': CheckCondition(); break;
    default: CheckText(); break;
  }
}

// name: 1 to 8 bytes
void MainPass::CheckBlockName(BytesView name) {
  if (name.size() > kMaxBlockName) ReportError(Msg::kBlockNameTooLong);
  if (name.empty()) ReportError(Msg::kBlockNameEmpty);
}

// block-line: "#" name
void MainPass::CheckBlockLine() {
  const Stage stage = stage_;
  if (stage == Stage::kAfterChoiceTarget) {
    WriteRecord(kEndListRecord);
    ReportWarning(Msg::kEndMissing);
  } else if (stage == Stage::kInJumpSection) {
    ReportError(Msg::kBlockNotFinished);
  } else if (stage != Stage::kAfterEnd && stage != Stage::kAfterJumpTarget &&
             stage != Stage::kBeforeFirstBlock) {
    ReportError(Msg::kHashMisplaced);
  }
  ++block_count_;
  if (size_t(block_count_) > kMaxStoryBlocks) ReportError(Msg::kTooManyBlocks);
  // The entry exists, still empty, while the name is checked: a report then names no block.
  block_names_.emplace_back();
  block_lines_.push_back(line_number_);
  Bytes name(line_.substr(1));
  CheckBlockName(name);
  block_names_.back() = name;
  if (!block_numbers_.Insert(name, block_count_)) ReportError(Msg::kBlockNameUsed);
  if (IsReservedName(name)) ReportError(Msg::kBlockNameReserved);
  WriteIndexEntry(kaj_, name, records_.Offset());
  stage_ = Stage::kAfterBlockLine;
  choice_ = 0;
  past_end_line_ = false;
}

namespace {

// The check of an operation's operands against its row, unrolled for each row of the table at
// compile time: the check of every "!" line costs what a check written out by hand would.
struct OperationCheck {
  BytesView l;
  bool shaped = true;
  std::optional<Msg> offence{};

  // A flag that is no number text of 0 or more breaks the shape, a flag set that is 000 has its
  // own message; the last offending flag chooses which.
  void Flag(size_t pos, bool must_be_above_zero) {
    std::optional<int32_t> v = ConvertNumber(l.substr(pos, 3));
    if (!v || *v < 0)
      offence = Msg::kBangSyntax;
    else if (must_be_above_zero && *v == 0)
      offence = Msg::kFlagZero;
  }

  template <size_t R>
  static constexpr bool kNoCheck = false;

  // A row of fixed length is chosen only by a record of that length: its operands' bytes exist.
  template <size_t R, size_t I>
  [[gnu::always_inline]] void CheckOperand() {
    constexpr const Operand& operand = kOperationForms[R].operands[I];
    constexpr size_t at = operand.position - 1;
    if constexpr (operand.shape == OperandShape::kNone) {
    } else if constexpr (operand.shape == OperandShape::kCounter) {
      shaped = shaped && IsLetter(l[at]);
    } else if constexpr (operand.shape == OperandShape::kCounterValue) {
      const char c = l[at];
      shaped = shaped && (c == '+' || c == '-' || (c >= '0' && c <= '@') || IsLetter(c));
    } else if constexpr (operand.shape == OperandShape::kOneOf) {
      shaped = shaped && IsOneOf(l[at], operand.bytes);
    } else if constexpr (operand.shape == OperandShape::kFlagSource) {
      Flag(at, false);
    } else if constexpr (operand.shape == OperandShape::kFlagTarget) {
      Flag(at, true);
    } else if constexpr (operand.shape == OperandShape::kFlagUnits) {
      const size_t n = l.size();
      if (n < at + 3 || (n - at) % 3 != 0) {
        shaped = false;
        return;
      }
      for (size_t pos = at; pos + 3 <= n; pos += 3)
        if (!IsWordUnit(l.substr(pos, 3), operand.bytes)) Flag(pos, true);
    } else {
      static_assert(kNoCheck<R>, "an operand shape that the compiler's check does not know");
    }
  }

  template <size_t R>
  [[gnu::always_inline]] void CheckRow() {
    [&]<size_t... I>(std::index_sequence<I...>) { (CheckOperand<R, I>(), ...); }(std::make_index_sequence<kMaxOperands>());
  }
};

// The check of the row at index, each row's written out in place.
template <size_t... R>
inline void CheckOperationRow(OperationCheck& check, size_t index, std::index_sequence<R...>) {
  ((index == R ? check.CheckRow<R>() : void()), ...);
}

}  // namespace

// operation-line: "!" and one of formats/grammar_forms.h's operation forms, chosen by the length,
// each operand of the shape its row gives.
void MainPass::CheckOperation() {
  if (stage_ != Stage::kAfterBlockLine && stage_ != Stage::kAfterGuard)
    ReportError(Msg::kBangMisplaced);
  stage_ = Stage::kAfterBlockLine;
  UpperCaseLine();
  OperationCheck check{line_};
  CheckOperationRow(check, size_t(&OperationFormOfLength(line_.size()) - kOperationForms.data()),
                    std::make_index_sequence<kOperationForms.size()>());
  if (!check.shaped) check.offence = Msg::kBangSyntax;
  if (check.offence) ReportError(*check.offence);
  WriteRecord(line_);
}

// What a condition that is not units of three probably meant, for the editors' note: the one
// message of the classic report covers every mistake, and newcomers make a few typical ones.
std::string UnitsHint(BytesView units) {
  const std::string written(units);
  // Every form of the table, by its shape: "a condition is units of three characters: a flag ?001,
  // NOT before a flag ?NOT001, a counter against a counter ?A=B, ?A<B, ?A>B, ?A:B".
  std::string forms = "a condition is units of three characters: ";
  const char* comma = "";
  for (const UnitShape shape : {UnitShape::kNumber, UnitShape::kWord, UnitShape::kLetters}) {
    const char* lead = "a counter against a counter ";
    for (const ConditionFormRow& row : kConditionForms) {
      if (row.shape != shape) continue;
      forms += comma;
      comma = ", ";
      switch (shape) {
        case UnitShape::kNumber: forms += "a flag ?001"; break;
        case UnitShape::kWord: forms += std::string(row.word) + " before a flag ?" + std::string(row.word) + "001"; break;
        case UnitShape::kLetters:
          forms += lead + std::string("?A") + row.middle + "B";
          lead = "";
          break;
      }
    }
  }
  if (!written.empty() && (written.back() == ' ' || written.back() == '\t'))
    return "the condition ends in a blank, which counts as a character: remove it; " + forms;
  if (written.find("NOT ") != std::string::npos) return "NOT and its flag are written together: ?NOT001";
  if (!written.empty() && written[0] == '!') return "\"not\" is written NOT: ?NOT" + written.substr(1);
  if (!written.empty() && written.size() < 3 && written.find_first_not_of("0123456789") == std::string::npos)
    return "a flag is three digits: ?" + std::string(3 - written.size(), '0') + written;
  const size_t digits = written.find_first_of("0123456789");
  if (digits != std::string::npos && digits > 0 && std::isalpha(static_cast<unsigned char>(written[0])) &&
      written.find_first_not_of("0123456789", digits) == std::string::npos && written.size() - digits <= 3) {
    if (digits == 1 || (written.size() > 1 && ConditionFormOfMiddle(written[1]).shape == UnitShape::kLetters))
      return "a counter holds a letter A to Z and is compared with another counter: ?" + written.substr(0, 2) + "B";
    return "a flag is its three digits alone: ?" + std::string(3 - (written.size() - digits), '0') + written.substr(digits);
  }
  return forms;
}

// units: before the first comma, units of three, each of one of formats/grammar_forms.h's
// condition forms, told by its middle byte as the engine tells it. The letters of letter units are
// upper-cased in place; nothing else is.
void MainPass::CheckUnits() {
  size_t n = CommaOrEnd(line_) - 1;
  if (n < 3 || n % 3 != 0) ReportError(Msg::kUnitsRequired, UnitsHint(line_.substr(1, n)));
  for (size_t pos = 1; pos + 3 <= n + 1; pos += 3) {
    BytesView unit = line_.substr(pos, 3);
    bool shaped = false;
    switch (kUnitShapeOfMiddle[uint8_t(unit[1])]) {
      case UnitShape::kWord: shaped = IsWordUnit(unit, ConditionFormOfMiddle(unit[1]).word); break;
      case UnitShape::kNumber: {
        const std::optional<int32_t> v = ConvertNumber(unit);
        shaped = v && *v >= 0;
        break;
      }
      case UnitShape::kLetters: {
        const char a = UpperCaseByte(unit[0]), b = UpperCaseByte(unit[2]);
        shaped = IsLetter(a) && IsLetter(b);
        if (shaped) {
          Bytes& owned = Own();
          owned[pos] = a;
          owned[pos + 2] = b;
        }
        break;
      }
    }
    if (!shaped) ReportError(Msg::kUnitsRequired, UnitsHint(line_.substr(1, n)));
  }
}

// conditional-jump: units "," block-name
void MainPass::CheckConditionalJump() {
  CheckUnits();
  size_t comma = line_.find(',');
  if (comma == BytesView::npos) ReportError(Msg::kCommaRequired);
  CheckBlockName(line_.substr(comma + 1));
  WriteRecord(line_);
  AddTarget(as_written_.substr(comma + 1));
}

// condition-line: guard | choice condition | "?END" | conditional jump, by stage
void MainPass::CheckCondition() {
  Stage& stage = stage_;
  if (stage == Stage::kAfterChoiceTarget && choice_ == kMaxChoices && UpperCase(line_) != kEndListRecord)
    ReportError(Msg::kTooManyChoices);
  switch (stage) {
    case Stage::kAfterBlockLine:
      CheckUnits();
      if (line_.find(',') != BytesView::npos) ReportError(Msg::kQuestionSyntax);
      WriteRecord(line_);
      stage = Stage::kAfterGuard;
      break;
    case Stage::kAfterEnd:
      // A jump after a closed choice list: kept as the conditional jump it was written as,
      // instead of being dropped without a trace.
      ReportWarning(Msg::kChoicesAndJump);
      stage = Stage::kInJumpSection;
      CheckConditionalJump();
      break;
    case Stage::kAfterCaption:
    case Stage::kInJumpSection:
      CheckConditionalJump();
      break;
    case Stage::kAfterBodyLine:
    case Stage::kAfterChoiceTarget:
      UpperCaseLine();
      if (line_ == kEndListRecord) {
        WriteRecord(line_);
        stage = stage == Stage::kAfterBodyLine ? Stage::kInJumpSection : Stage::kAfterEnd;
        return;
      }
      CheckUnits();
      if (line_.find(',') != BytesView::npos) ReportError(Msg::kQuestionSyntax);
      stage = Stage::kAfterChoiceCondition;
      ++choice_;
      // The reader has six choice buttons: once six choices are shown, it shows no more.
      if (choice_ == 7) ReportWarning(Msg::kSevenChoices);
      WriteRecord(line_);
      break;
    case Stage::kAfterGuard:
      ReportError(Msg::kQuestionMisplaced);
    default:
      ReportError(Msg::kQuestionSyntax);
  }
}

// command-line: ">" word text
void MainPass::CheckCommand() {
  if (stage_ == Stage::kAfterGuard) ReportError(Msg::kCommandInCondition);
  if (stage_ != Stage::kAfterBlockLine && stage_ != Stage::kAfterBodyLine)
    ReportError(Msg::kCommandMisplaced);
  stage_ = Stage::kAfterBodyLine;
  BytesView word = line_.substr(1, 4);
  const CommandWord* command = FindCommandWord(line_);
  if (command != nullptr && command->operand == CommandOperand::kColourCode) {
    std::optional<int32_t> code = ConvertNumber(line_.substr(5));
    if (!code || *code < 0 || *code > kMaxColourCode) ReportError(Msg::kColourError);
    WriteRecord(line_);
    return;
  }
  ReportWarning(Msg::kCommandUsed);
  if (IsFileCommand(line_)) {
    if (diagnostics_.on()) media_names_.push_back({line_number_, Bytes(line_.substr(5))});
    Set(InsertPathMarker(line_));
  } else if (diagnostics_.on()) {
    WarnOfCaseOnlyWord(word);
  }
  WriteRecord(line_);
}

// ">wav=door.wav" is a program record that starts "wav=door.wav": a command word in the wrong case
// is a mistake an editor's list should name, the classic report has no word for it.
void MainPass::WarnOfCaseOnlyWord(BytesView word) {
  for (const CommandWord& command : kCommandWords) {
    const BytesView known = command.word;
    if (word.size() != 4 || UpperCase(word) != known) continue;
    diagnostics_.WarningUtf8(line_number_, "'>" + Cp932ToUtf8(word) + "' is no command word, '>" + std::string(known) +
                                               "' is: as written, the line starts the program '" +
                                               Cp932ToUtf8(line_.substr(1)) + "'");
  }
}

// end-line: "/"
void MainPass::CheckEnd() {
  if (line_ != kEndRecord || (stage_ != Stage::kAfterGuard && stage_ != Stage::kAfterBodyLine))
    ReportError(Msg::kSlashSyntax);
  WriteRecord(line_);
  stage_ = Stage::kAfterEnd;
  past_end_line_ = true;
}

// text-line: body text | caption | target | "@NOWAIT" | header line, by stage
void MainPass::CheckText() {
  Stage& stage = stage_;
  switch (stage) {
    case Stage::kBeforeFirstBlock:
      return CheckHeaderLine();
    case Stage::kAfterBlockLine:
    case Stage::kAfterBodyLine:
      if (line_ == kNoWaitRecord) return CheckNoWait();
      stage = Stage::kAfterBodyLine;
      for (size_t i = line_.find('%'); i != BytesView::npos; i = line_.find('%', i + 1)) {
        std::optional<int32_t> digit =
            i + 1 < line_.size() ? ConvertNumber(line_.substr(i + 1, 1)) : std::nullopt;
        if (!digit || *digit < 1 || *digit > 9) ReportError(Msg::kVariableReference);
      }
      WriteRecord(line_);
      break;
    case Stage::kAfterEnd:
      ReportWarning(Msg::kChoicesAndJump);
      WriteRecord(line_);
      AddTarget(as_written_);
      stage = Stage::kAfterJumpTarget;
      break;
    case Stage::kAfterCaption:
    case Stage::kInJumpSection:
      CheckBlockName(line_);
      WriteRecord(line_);
      AddTarget(as_written_);
      stage = stage == Stage::kAfterCaption ? Stage::kAfterChoiceTarget : Stage::kAfterJumpTarget;
      break;
    case Stage::kAfterChoiceCondition:
      WriteRecord(line_);  // a caption, unchecked
      stage = Stage::kAfterCaption;
      break;
    case Stage::kAfterGuard:
      ReportError(Msg::kTextInCondition);
    case Stage::kAfterChoiceTarget:
    case Stage::kAfterJumpTarget:
      ReportError(Msg::kNoTextHere);
  }
}

// no-wait: "@NOWAIT" newline "?END"
void MainPass::CheckNoWait() {
  if (stage_ == Stage::kAfterBodyLine) ReportError(Msg::kNoWaitMisplaced);
  WriteRecord(kNoWaitRecord);
  if (!ReadLine(line_)) line_ = BytesView();
  UpperCaseLine();
  if (line_ != kEndListRecord) ReportError(Msg::kNoWaitWithoutEnd);
  WriteRecord(line_);
  stage_ = Stage::kInJumpSection;
}

// header-line: "TITLE=" title | "VERSION=" major "." minor
void MainPass::CheckHeaderLine() {
  const BytesView l(line_);
  if (l.starts_with("TITLE=")) {
    if (!variables_.title.empty()) ReportError(Msg::kTitleAlreadySet);
    variables_.title = Bytes(l.substr(6, kMaxTitleFromHeader));
    console_.WriteLine(Concat({Text(Msg::kTitleLine), variables_.title}));
  } else if (l.starts_with("VERSION=")) {
    size_t dot = l.find('.');
    if (dot == BytesView::npos) ReportError(Msg::kVersionBad);
    BytesView minor_text = l.substr(dot + 1, 3);
    std::optional<int32_t> major = ConvertNumber(l.substr(8, dot - 8));
    std::optional<int32_t> minor = ConvertNumber(minor_text);
    if (!major || !minor || *major < 0 || *major > 99 || *minor < 0 || *minor > 99)
      ReportError(Msg::kVersionBad);
    if (version_ != kNoVersion) ReportError(Msg::kVersionAlreadySet);
    // A minor part written with a leading zero ("1.05") is told apart from "1.5" by 20000.
    version_ = *major * 100 + *minor + (minor_text.size() == 2 && *minor < 10 ? 20000 : 0);
    console_.WriteLine(Concat({Text(Msg::kVersionLine), std::to_string(*major), ".", minor_text}));
  } else {
    ReportError(Msg::kNoTextHere);
  }
}

// variable-definition: "%" digit "=" prompt "," initial-value
void MainPass::CheckVariableDefinition() {
  const BytesView l(line_);
  size_t comma = l.find(',');
  if (l.size() < 3 || l[1] < '1' || l[1] > '9' || l[2] != '=' || comma == BytesView::npos || comma < 4)
    ReportError(Msg::kPercentSyntax);
  size_t n = size_t(l[1] - '1');
  if (variables_.prompts[n] != kUndefinedVariable) ReportError(Msg::kVariableAlreadySet);
  variables_.prompts[n] = Bytes(l.substr(3, std::min(comma - 3, kVariableFieldLength)));
  variables_.values[n] = Bytes(l.substr(comma + 1, kVariableFieldLength));
}

// A target of a block that has no "/" before it: the reader ends the story at the "/" and reads
// nothing after it, so the jumps written there are never taken and need no block.
void MainPass::AddTarget(BytesView name) {
  if (!past_end_line_) jumps_.Add(name, as_written_, line_number_, block_count_);
}

// Checks that change the line work on a copy; most lines are checked and written as they stand.
Bytes& MainPass::Own() {
  if (line_.data() != buffer_.data() || line_.size() != buffer_.size()) {
    buffer_.assign(line_);
    line_ = buffer_;
  }
  return buffer_;
}
void MainPass::Set(Bytes text) {
  buffer_ = std::move(text);
  line_ = buffer_;
}
// Most lines are upper-case as written: the line is copied only when a byte changes.
void MainPass::UpperCaseLine() {
  size_t i = 0;
  while (i < line_.size() && !(line_[i] >= 'a' && line_[i] <= 'z')) ++i;
  if (i == line_.size()) return;
  Bytes& owned = Own();
  for (; i < owned.size(); ++i) owned[i] = UpperCaseByte(owned[i]);
}

void MainPass::NoteCutLine(BytesView line) {
  ++lines_cut_;
  if (diagnostics_.on()) {
    // The classic report has no word for the cut; an editor's list says what went.
    const BytesView dropped = source_.dropped(line);
    size_t characters = 0;
    for (size_t i = 0; i < dropped.size(); i += IsLeadByte(dropped[i]) ? 2 : 1) ++characters;
    constexpr size_t kShown = 60;
    const Bytes shown = dropped.size() > kShown ? CutToCharacters(dropped, kShown) + "..." : Bytes(dropped);
    diagnostics_.WarningUtf8(line_number_, "line of " + std::to_string(source_.cut_from()) +
                                               " bytes cut to " + std::to_string(line.size()) +
                                               " (a line holds at most 255 bytes): " +
                                               std::to_string(characters) + " characters lost: \"" +
                                               Cp932ToUtf8(shown) + "\"");
  }
}

void MainPass::ReportError(Msg msg, std::string_view hint) {
  std::string number = std::to_string(line_number_);
  std::string stage_text = std::to_string(StageNumber(stage_, choice_));
  console_.WriteLine(Concat({Text(Msg::kErrorLinePrefix), number, Text(Msg::kErrorLineSuffix)}));
  if (block_count_ >= 1) console_.WriteLine(Concat({Text(Msg::kErrorBlock), ReportedBlock()}));
  console_.WriteLine(
      Concat({"*** ", Text(msg), Text(Msg::kErrorStage), stage_text, Text(Msg::kErrorStageEnd)}));
  console_.WriteLine(Text(Msg::kErrorRule));
  console_.WriteLine(line_);
  console_.WriteLine(Text(Msg::kErrorRule));
  console_.WriteLine(Text(Msg::kErrorDoNotUse));
  diagnostics_.Error(line_number_, Text(msg));
  if (!hint.empty() && diagnostics_.on()) diagnostics_.NoteOf(diagnostics_.last(), line_number_, hint);
  if (block_count_ >= 1) diagnostics_.BlockNote(ReportedPlace().line_number, ReportedBlock());
  throw CompileStop{};
}

void MainPass::ReportWarning(Msg msg) {
  PrintWarning(console_, diagnostics_, msg, line_number_, line_,
               block_count_ >= 1 ? std::optional<BlockPlace>(ReportedPlace()) : std::nullopt);
}

BlockPlace MainPass::ReportedPlace() const {
  size_t k = std::min(size_t(block_count_), block_names_.size() - 1);
  return {block_names_[k], block_lines_[k]};
}

BytesView MainPass::ReportedBlock() const {
  // Past the 6800th block the table has no entry for the count; the last stored one stands in.
  size_t k = std::min(size_t(block_count_), block_names_.size() - 1);
  return block_names_[k];
}

}  // namespace kab

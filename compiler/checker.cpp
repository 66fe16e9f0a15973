#include "compiler/checker.h"

#include "formats/records.h"

namespace kab {

namespace {

bool IsLetter(char ch) { return ch >= 'A' && ch <= 'Z'; }

size_t CommaOrEnd(BytesView line) {
  size_t comma = line.find(',');
  return comma == BytesView::npos ? line.size() : comma;
}

class Checker {
 public:
  explicit Checker(Compilation& c) : c_(c), line_(c.current_line), buffer_(c.line_buffer) {}

  // source_line: the line as the source has it, which c.current_line still is.
  void Dispatch(BytesView source_line) {
    as_written_ = source_line;
    switch (line_[0]) {
      case '!': CheckOperation(); break;
      case '#': CheckBlockLine(); break;
      case '%':
        if (c_.stage == Stage::kBeforeFirstBlock)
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

 private:
  // name: 1 to 8 bytes
  void CheckBlockName(BytesView name) {
    if (name.size() > kMaxBlockName) c_.ReportError(Msg::kBlockNameTooLong);
    if (name.empty()) c_.ReportError(Msg::kBlockNameEmpty);
  }

  // block-line: "#" name
  void CheckBlockLine() {
    const Stage stage = c_.stage;
    if (stage == Stage::kAfterChoiceTarget) {
      c_.WriteRecord(kEndListRecord);
      c_.ReportWarning(Msg::kEndMissing);
    } else if (stage == Stage::kInJumpSection) {
      c_.ReportError(Msg::kBlockNotFinished);
    } else if (stage != Stage::kAfterEnd && stage != Stage::kAfterJumpTarget &&
               stage != Stage::kBeforeFirstBlock) {
      c_.ReportError(Msg::kHashMisplaced);
    }
    ++c_.block_count;
    if (size_t(c_.block_count) > kMaxStoryBlocks) c_.ReportError(Msg::kTooManyBlocks);
    // The entry exists, still empty, while the name is checked: a report then names no block.
    c_.block_names.emplace_back();
    Bytes name(line_.substr(1));
    CheckBlockName(name);
    c_.block_names.back() = name;
    if (!c_.block_numbers.Insert(name, c_.block_count)) c_.ReportError(Msg::kBlockNameUsed);
    if (IsReservedName(name)) c_.ReportError(Msg::kBlockNameReserved);
    WriteIndexEntry(*c_.kaj, name, c_.records->Offset());
    c_.stage = Stage::kAfterBlockLine;
    c_.choice = 0;
    past_end_line_ = false;
  }

  // operation-line: "!" flag-list | "!" sign aaa "=" bbb | "!" aaa op bbb "=" ccc | "!" X op
  void CheckOperation() {
    if (c_.stage != Stage::kAfterBlockLine && c_.stage != Stage::kAfterGuard)
      c_.ReportError(Msg::kBangMisplaced);
    c_.stage = Stage::kAfterBlockLine;
    UpperCaseLine();
    const BytesView l(line_);
    const size_t n = l.size();
    std::optional<Msg> offence;
    // The last offending unit chooses the message.
    auto flag = [&](size_t pos, bool must_be_above_zero) {
      std::optional<int32_t> v = ConvertNumber(l.substr(pos, 3));
      if (!v || *v < 0)
        offence = Msg::kBangSyntax;
      else if (must_be_above_zero && *v == 0)
        offence = Msg::kFlagZero;
    };
    if (n >= 4 && n % 3 == 1) {
      for (size_t pos = 1; pos + 3 <= n; pos += 3)
        if (l.substr(pos, 3) != "NOT") flag(pos, true);
    } else if (n == 12 && (l[4] == '+' || l[4] == '*') && l[8] == '=') {
      flag(1, false);
      flag(5, false);
      flag(9, true);
    } else if (n == 9 && (l[1] == '-' || l[1] == '+') && l[5] == '=') {
      flag(2, false);
      flag(6, true);
    } else if (n == 3 && IsLetter(l[1]) &&
               (l[2] == '+' || l[2] == '-' || (l[2] >= '0' && l[2] <= '@') || IsLetter(l[2]))) {
    } else {
      offence = Msg::kBangSyntax;
    }
    if (offence) c_.ReportError(*offence);
    c_.WriteRecord(line_);
  }

  // units: ("NOT" | flag | letter ("=" | "<" | ">" | ":") letter)+ before the first comma.
  // Counter units are upper-cased in place; nothing else is.
  void CheckUnits() {
    size_t n = CommaOrEnd(line_) - 1;
    if (n < 3 || n % 3 != 0) c_.ReportError(Msg::kUnitsRequired);
    for (size_t pos = 1; pos + 3 <= n + 1; pos += 3) {
      BytesView unit = line_.substr(pos, 3);
      if (unit == "NOT") continue;
      if (std::optional<int32_t> v = ConvertNumber(unit); v && *v >= 0) continue;
      char a = UpperCaseByte(unit[0]), op = UpperCaseByte(unit[1]), b = UpperCaseByte(unit[2]);
      if (!IsLetter(a) || !IsLetter(b) || (op != '=' && op != '<' && op != '>' && op != ':'))
        c_.ReportError(Msg::kUnitsRequired);
      Bytes& owned = Own();
      owned[pos] = a;
      owned[pos + 2] = b;
    }
  }

  // conditional-jump: units "," block-name
  void CheckConditionalJump() {
    CheckUnits();
    size_t comma = line_.find(',');
    if (comma == BytesView::npos) c_.ReportError(Msg::kCommaRequired);
    CheckBlockName(line_.substr(comma + 1));
    c_.WriteRecord(line_);
    AddTarget(as_written_.substr(comma + 1));
  }

  // condition-line: guard | choice condition | "?END" | conditional jump, by stage
  void CheckCondition() {
    Stage& stage = c_.stage;
    if (stage == Stage::kAfterChoiceTarget && c_.choice == kMaxChoices && UpperCase(line_) != kEndListRecord)
      c_.ReportError(Msg::kTooManyChoices);
    switch (stage) {
      case Stage::kAfterBlockLine:
        CheckUnits();
        if (line_.find(',') != BytesView::npos) c_.ReportError(Msg::kQuestionSyntax);
        c_.WriteRecord(line_);
        stage = Stage::kAfterGuard;
        break;
      case Stage::kAfterEnd:
        // A jump after a closed choice list: kept as the conditional jump it was written as,
        // instead of being dropped without a trace.
        c_.ReportWarning(Msg::kChoicesAndJump);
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
          c_.WriteRecord(line_);
          stage = stage == Stage::kAfterBodyLine ? Stage::kInJumpSection : Stage::kAfterEnd;
          return;
        }
        CheckUnits();
        if (line_.find(',') != BytesView::npos) c_.ReportError(Msg::kQuestionSyntax);
        stage = Stage::kAfterChoiceCondition;
        ++c_.choice;
        // The reader has six choice buttons: once six choices are shown, it shows no more.
        if (c_.choice == 7) c_.ReportWarning(Msg::kSevenChoices);
        c_.WriteRecord(line_);
        break;
      case Stage::kAfterGuard:
        c_.ReportError(Msg::kQuestionMisplaced);
      default:
        c_.ReportError(Msg::kQuestionSyntax);
    }
  }

  // command-line: ">" word text
  void CheckCommand() {
    if (c_.stage == Stage::kAfterGuard) c_.ReportError(Msg::kCommandInCondition);
    if (c_.stage != Stage::kAfterBlockLine && c_.stage != Stage::kAfterBodyLine)
      c_.ReportError(Msg::kCommandMisplaced);
    c_.stage = Stage::kAfterBodyLine;
    BytesView word = line_.substr(1, 4);
    if (word == "COL=" || word == "FCL=") {
      std::optional<int32_t> code = ConvertNumber(line_.substr(5));
      if (!code || *code < 0 || *code > 16) c_.ReportError(Msg::kColourError);
      c_.WriteRecord(line_);
      return;
    }
    c_.ReportWarning(Msg::kCommandUsed);
    if (IsFileCommand(line_)) Set(InsertPathMarker(line_));
    c_.WriteRecord(line_);
  }

  // end-line: "/"
  void CheckEnd() {
    if (line_ != kEndRecord || (c_.stage != Stage::kAfterGuard && c_.stage != Stage::kAfterBodyLine))
      c_.ReportError(Msg::kSlashSyntax);
    c_.WriteRecord(line_);
    c_.stage = Stage::kAfterEnd;
    past_end_line_ = true;
  }

  // text-line: body text | caption | target | "@NOWAIT" | header line, by stage
  void CheckText() {
    Stage& stage = c_.stage;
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
          if (!digit || *digit < 1 || *digit > 9) c_.ReportError(Msg::kVariableReference);
        }
        c_.WriteRecord(line_);
        break;
      case Stage::kAfterEnd:
        c_.ReportWarning(Msg::kChoicesAndJump);
        c_.WriteRecord(line_);
        AddTarget(as_written_);
        stage = Stage::kAfterJumpTarget;
        break;
      case Stage::kAfterCaption:
      case Stage::kInJumpSection:
        CheckBlockName(line_);
        c_.WriteRecord(line_);
        AddTarget(as_written_);
        stage = stage == Stage::kAfterCaption ? Stage::kAfterChoiceTarget : Stage::kAfterJumpTarget;
        break;
      case Stage::kAfterChoiceCondition:
        c_.WriteRecord(line_);  // a caption, unchecked
        stage = Stage::kAfterCaption;
        break;
      case Stage::kAfterGuard:
        c_.ReportError(Msg::kTextInCondition);
      case Stage::kAfterChoiceTarget:
      case Stage::kAfterJumpTarget:
        c_.ReportError(Msg::kNoTextHere);
    }
  }

  // no-wait: "@NOWAIT" newline "?END"
  void CheckNoWait() {
    if (c_.stage == Stage::kAfterBodyLine) c_.ReportError(Msg::kNoWaitMisplaced);
    c_.WriteRecord(kNoWaitRecord);
    BytesView next;
    if (c_.ReadLine(next)) {
      line_ = next;
    } else {
      line_ = BytesView();
    }
    UpperCaseLine();
    if (line_ != kEndListRecord) c_.ReportError(Msg::kNoWaitWithoutEnd);
    c_.WriteRecord(line_);
    c_.stage = Stage::kInJumpSection;
  }

  // header-line: "TITLE=" title | "VERSION=" major "." minor
  void CheckHeaderLine() {
    const BytesView l(line_);
    if (l.starts_with("TITLE=")) {
      if (!c_.title.empty()) c_.ReportError(Msg::kTitleAlreadySet);
      c_.title = Bytes(l.substr(6, kMaxTitleFromHeader));
      c_.Print(Concat({Text(Msg::kTitleLine), c_.title}));
    } else if (l.starts_with("VERSION=")) {
      size_t dot = l.find('.');
      if (dot == BytesView::npos) c_.ReportError(Msg::kVersionBad);
      BytesView minor_text = l.substr(dot + 1, 3);
      std::optional<int32_t> major = ConvertNumber(l.substr(8, dot - 8));
      std::optional<int32_t> minor = ConvertNumber(minor_text);
      if (!major || !minor || *major < 0 || *major > 99 || *minor < 0 || *minor > 99)
        c_.ReportError(Msg::kVersionBad);
      if (c_.version != kNoVersion) c_.ReportError(Msg::kVersionAlreadySet);
      // A minor part written with a leading zero ("1.05") is told apart from "1.5" by 20000.
      c_.version = *major * 100 + *minor + (minor_text.size() == 2 && *minor < 10 ? 20000 : 0);
      c_.Print(Concat({Text(Msg::kVersionLine), std::to_string(*major), ".", minor_text}));
    } else {
      c_.ReportError(Msg::kNoTextHere);
    }
  }

  // variable-definition: "%" digit "=" prompt "," initial-value
  void CheckVariableDefinition() {
    const BytesView l(line_);
    size_t comma = l.find(',');
    if (l.size() < 3 || l[1] < '1' || l[1] > '9' || l[2] != '=' || comma == BytesView::npos || comma < 4)
      c_.ReportError(Msg::kPercentSyntax);
    size_t n = size_t(l[1] - '1');
    if (c_.prompts[n] != kUndefinedVariable) c_.ReportError(Msg::kVariableAlreadySet);
    c_.prompts[n] = Bytes(l.substr(3, std::min(comma - 3, kVariableFieldLength)));
    c_.values[n] = Bytes(l.substr(comma + 1, kVariableFieldLength));
  }

  // A target of a block that has no "/" before it: the reader ends the story at the "/" and reads
  // nothing after it, so the jumps written there are never taken and need no block.
  void AddTarget(BytesView name) {
    if (!past_end_line_) c_.jumps.Add(name, as_written_, c_.line_number, c_.block_count);
  }

  // Checkers that change the line work on a copy; most lines are checked and written as they stand.
  Bytes& Own() {
    if (line_.data() != buffer_.data() || line_.size() != buffer_.size()) {
      buffer_.assign(line_);
      line_ = buffer_;
    }
    return buffer_;
  }
  void Set(Bytes text) {
    buffer_ = std::move(text);
    line_ = buffer_;
  }
  void UpperCaseLine() {
    for (char& ch : Own()) ch = UpperCaseByte(ch);
  }

  Compilation& c_;
  BytesView& line_;  // the current line: a view of the source, or of buffer_ once changed
  Bytes& buffer_;
  BytesView as_written_;        // the current line as the source has it
  bool past_end_line_ = false;  // the current block's "/" has been read
};

}  // namespace

void RunMainPass(Compilation& c) {
  Checker checker(c);
  BytesView line;
  while (c.ReadLine(line)) {
    c.current_line = line;
    if (line.empty()) {
      if (c.stage == Stage::kAfterBlockLine || c.stage == Stage::kAfterBodyLine) {
        c.WriteRecord(kBlankRecord);
        c.stage = Stage::kAfterBodyLine;
      }
      continue;
    }
    checker.Dispatch(line);
    if (c.current_line.size() > kLongLine) c.ReportWarning(Msg::kLineTooLong);
  }
}

void RunEndChecks(Compilation& c) {
  c.Print(Concat({Text(Msg::kLineCount), std::to_string(c.line_number)}));
  if (c.stage == Stage::kBeforeFirstBlock) c.ReportError(Msg::kNoBlocks);
  c.Print(Concat({Text(Msg::kBlockCount), std::to_string(c.block_count)}));
  if (c.stage == Stage::kAfterEnd || c.stage == Stage::kAfterJumpTarget) return;
  if (c.stage == Stage::kAfterChoiceTarget) {
    c.WriteRecord(kEndListRecord);
    c.ReportWarning(Msg::kEndMissing);
    return;
  }
  c.ReportError(Msg::kBlockNotFinished);
}

}  // namespace kab

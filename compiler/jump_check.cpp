#include "compiler/jump_check.h"

#include "formats/cp932.h"
#include "formats/records.h"
#include "formats/user_data.h"

namespace kab {

namespace {

bool IsEndList(BytesView line) {
  return line.size() == 4 && UpperCase(line) == kEndListRecord;
}

// Positions of the tracker: 99 before the first block, 0 block start, 1 after a guard, 2 in a body
// or after a choice's target, 3 after a choice condition, 4 after a caption, 5 after a "?END".
class Tracker {
 public:
  // Calls on_target(name) for every jump target of the line.
  template <class OnTarget>
  void Apply(BytesView line, OnTarget on_target) {
    const char first = line.empty() ? '\0' : line[0];
    const bool targets = state_ == 4 || state_ == 5;
    if (first == '#') {
      state_ = 0;
    } else if (first == '!') {
      if (state_ == 1) state_ = 0;
    } else if (first == '?') {
      if (state_ == 0) {
        state_ = 1;
      } else if (state_ == 2) {
        state_ = IsEndList(line) ? 5 : 3;
      } else if (targets) {
        size_t comma = line.find(',');
        if (comma != BytesView::npos) on_target(line.substr(comma + 1));
      }
    } else if (first == '>') {
      if (state_ == 0) state_ = 2;
    } else if (first == '/' || first == ';') {
    } else if (line.empty()) {
      if (state_ == 0) state_ = 2;
    } else {
      // Text, "%" lines and "@NOWAIT". A target that begins with "%" is a target like any other:
      // leaving it out would let a jump to a missing block through unverified.
      if (state_ == 0) {
        state_ = 2;
      } else if (state_ == 3) {
        state_ = 4;
      } else if (targets) {
        on_target(line);
        state_ = 2;
      }
    }
  }

 private:
  int state_ = 99;
};

BytesView CutName(BytesView name) { return name.substr(0, std::min(name.size(), kMaxBlockName)); }

}  // namespace

void WriteReservedPart(Compilation& c, BytesView password) {
  WriteIndexEntry(*c.kaj, kVersionBlock, c.version);
  WriteIndexEntry(*c.kaj, kVariableBlock, c.records->Offset());
  for (size_t n = 0; n < kVariableCount; ++n) {
    c.WriteRecord(c.prompts[n]);
    c.WriteRecord(c.values[n]);
  }
  if (c.title.empty()) {
    size_t slash = c.stem.find_last_of("/\\");
    BytesView name = slash == Bytes::npos ? BytesView(c.stem) : BytesView(c.stem).substr(slash + 1);
    c.title = LocaleToCp932(name);
    if (c.title.size() > kMaxRecordLength) c.title.resize(kMaxRecordLength);
    c.Print(Concat({Text(Msg::kAutoTitle), c.title}));
  }
  c.WriteRecord(c.title);
  if (!password.empty()) {
    c.Print(Text(Msg::kSettingPassword));
    password = password.substr(0, std::min(password.size(), kMaxRecordLength));
    WriteIndexEntry(*c.kaj, kPasswordBlock, c.records->Offset());
    c.WriteRecord(EncodePassword(password, c.key));
  }
}

void RunJumpCheck(Compilation& c) {
  c.jump_mismatch = false;
  c.Print(Text(Msg::kCheckingJumps));
  Tracker tracker;

  // The verify pass and the marking pass meet the same targets in the same order, so one walk
  // over the lines does both; the unused blocks are reported after it, as before.
  std::vector<bool> used(c.block_names.size(), false);
  c.line_number = 0;
  c.source.Rewind();
  int block = 0;
  BytesView line;
  while (c.source.Next(line)) {
    ++c.line_number;
    if (!line.empty() && line[0] == '#') ++block;
    tracker.Apply(line, [&](BytesView target) {
      if (int k = c.block_numbers.Find(CutName(target)); k != 0) {
        used[size_t(k)] = true;
        return;
      }
      c.jump_mismatch = true;
      c.ReportWarning(Msg::kUnknownTarget, line, c.block_names[size_t(block)]);
    });
  }
  // The first block is where the story starts: nothing needs to jump to it.
  for (size_t k = 2; k < c.block_names.size(); ++k) {
    if (used[k]) continue;
    c.Print(Text(Msg::kSeparator));
    c.Print(Concat({Text(Msg::kUnusedBlockPrefix), c.block_names[k], Text(Msg::kUnusedBlockSuffix)}));
  }
}

void WriteUserDataFiles(Compilation& c, const fs::path& stem_path) {
  c.Print(Text(Msg::kCreatingUserFiles));
  Bytes fresh = FormatFreshUserData(c.title, c.prompts, c.values, true);
  for (char slot = '1'; slot <= '4'; ++slot) {
    fs::path path = stem_path;
    path += std::string(".D0") + slot;
    WriteWholeFile(path, fresh, OutputFile::Create::kReplace);
  }
}

}  // namespace kab

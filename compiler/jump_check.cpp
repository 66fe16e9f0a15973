#include "compiler/jump_check.h"

#include "compiler/compilation.h"
#include "formats/block_index.h"
#include "formats/cp932.h"
#include "formats/records.h"
#include "formats/user_data.h"

namespace kab {

void JumpTargets::Add(BytesView name, BytesView line, int32_t line_number, int32_t block) {
  name = name.substr(0, std::min(name.size(), kMaxBlockName));
  targets_.push_back({PackName(name), uint32_t(name.size()), line_number, block, line});
}

void WriteReservedPart(Compilation& c, BytesView password) {
  WriteIndexEntry(*c.kaj, kVersionBlock, c.version);
  if (c.title.empty()) {
    size_t slash = c.stem.find_last_of("/\\");
    BytesView name = slash == Bytes::npos ? BytesView(c.stem) : BytesView(c.stem).substr(slash + 1);
    c.title = LocaleToCp932(name);
    if (c.title.size() > kMaxRecordLength) c.title.resize(kMaxRecordLength);
    c.Print(Concat({Text(Msg::kAutoTitle), c.title}));
  }
  WriteIndexEntry(*c.kaj, kVariableBlock, c.records->Offset());
  WriteVariableSection(*c.records, {c.prompts, c.values, c.title});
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
  // Every target must name a block, and a block that some target names is used. The warning
  // names the block that holds the jump.
  std::vector<bool> used(c.block_names.size(), false);
  for (const JumpTargets::Target& target : c.jumps.list()) {
    if (int k = c.block_numbers.Find(target.name, target.name_length); k != 0) {
      used[size_t(k)] = true;
      continue;
    }
    c.jump_mismatch = true;
    c.line_number = target.line_number;
    c.ReportWarning(Msg::kUnknownTarget, target.line, c.block_names[size_t(target.block)]);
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

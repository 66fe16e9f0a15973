#include "compiler/jump_check.h"

#include <map>

#include "compiler/compilation.h"
#include "formats/block_index.h"
#include "formats/cp932.h"
#include "formats/records.h"
#include "formats/user_data.h"

namespace kab {

// A longer target matches on its first kMaxBlockName bytes: "CHAPTER10" is kept as "CHAPTER1" with
// length 8 and finds a block CHAPTER1. The line is stored as a view, so the source text must
// outlive the list.
void JumpTargets::Add(BytesView name, BytesView line, int32_t line_number, int32_t block) {
  name = name.substr(0, std::min(name.size(), kMaxBlockName));
  targets_.push_back({PackName(name), uint32_t(name.size()), line_number, block, line});
}

void WriteReservedPart(Console& console, OutputFile& kaj, RecordWriter& records, VariableSection& variables,
                       int32_t version, BytesView stem, BytesView password, int key) {
  // This entry carries the version itself; the other two carry the offset where their data starts,
  // so Offset() is read before that data is written.
  WriteIndexEntry(kaj, kVersionBlock, version);
  if (variables.title.empty()) {
    // A stem typed as games/demo gives the title demo.
    size_t slash = stem.find_last_of("/\\");
    variables.title = LocaleToCp932(slash == BytesView::npos ? stem : stem.substr(slash + 1));
    if (variables.title.size() > kMaxRecordLength) variables.title.resize(kMaxRecordLength);
    console.WriteLine(Concat({Text(Msg::kAutoTitle), variables.title}));
  }
  WriteIndexEntry(kaj, kVariableBlock, records.Offset());
  WriteVariableSection(records, variables);
  if (!password.empty()) {
    console.WriteLine(Text(Msg::kSettingPassword));
    password = password.substr(0, std::min(password.size(), kMaxRecordLength));
    WriteIndexEntry(kaj, kPasswordBlock, records.Offset());
    records.WriteRecord(EncodePassword(password, key));
  }
}

namespace {

// The first character sits in the lowest byte: 0x4241 with length 2 gives "AB".
Bytes UnpackName(uint64_t word, size_t length) {
  Bytes name(length, '\0');
  for (size_t i = 0; i < length; ++i) name[i] = char((word >> (8 * i)) & 0xFF);
  return name;
}

}  // namespace

bool RunJumpCheck(Console& console, Diagnostics& diagnostics, const std::vector<Bytes>& block_names,
                  const std::vector<int32_t>& block_lines, const BlockNumbers& numbers,
                  const JumpTargets& targets) {
  console.WriteLine(Text(Msg::kCheckingJumps));
  // Every target must name a block, and a block that some target names is used. The warning
  // names the block that holds the jump.
  bool mismatch = false;
  std::vector<bool> used(block_names.size(), false);
  // One GNU entry a missing name: the jumps after the first that name it are its notes, so that
  // an editor's list holds one entry for one misspelling (the classic report names every jump).
  std::map<Bytes, size_t> missing;  // name -> its GNU entry
  for (const JumpTargets::Target& target : targets.list()) {
    if (int k = numbers.Find(target.name, target.name_length); k != 0) {
      used[size_t(k)] = true;
      continue;
    }
    mismatch = true;
    const Bytes name = UnpackName(target.name, target.name_length);
    const auto seen = missing.find(name);
    const bool first = seen == missing.end();
    PrintWarning(console, diagnostics, Msg::kUnknownTarget, target.line_number, target.line,
                 BlockPlace{block_names[size_t(target.block)], block_lines[size_t(target.block)]}, first);
    if (!diagnostics.on()) continue;
    if (!first) {
      diagnostics.NoteOf(seen->second, target.line_number, "'" + Cp932ToUtf8(name) + "' is named here too");
      continue;
    }
    missing.emplace(name, diagnostics.last());
    if (std::optional<Bytes> meant = NearestBlockName(name, block_names))
      diagnostics.DidYouMean(target.line_number, *meant, name);
  }
  // The first block is where the story starts: nothing needs to jump to it.
  for (size_t k = 2; k < block_names.size(); ++k) {
    if (used[k]) continue;
    console.WriteLine(Text(Msg::kSeparator));
    const Bytes line = Concat({Text(Msg::kUnusedBlockPrefix), block_names[k], Text(Msg::kUnusedBlockSuffix)});
    console.WriteLine(line);
    // The GNU line says "warning:" itself; the classic line's own "警告 : " goes.
    diagnostics.Warning(block_lines[k], BytesView(line).substr(Text(Msg::kWarningPrefix).size()));
  }
  return mismatch;
}

void WriteUserDataFiles(Console& console, const VariableSection& variables, const fs::path& stem_path,
                        StagedOutputs& outputs, bool keep_existing) {
  console.WriteLine(Text(Msg::kCreatingUserFiles));
  Bytes fresh = FormatFreshUserData(variables.title, variables.prompts, variables.values, true);
  for (char slot = '1'; slot <= '4'; ++slot) {
    fs::path path = stem_path;
    // Appends without a directory separator: story becomes story.D01.
    path += std::string(".D0") + slot;
    std::error_code ignored;
    // The error_code form keeps a failed look at the path from throwing.
    if (keep_existing && fs::exists(path, ignored)) continue;
    outputs.Open(path).Write(fresh);
  }
}

}  // namespace kab

// fuzz_novel: an arbitrary compiled novel through the index parser, the record reader, the layout
// check and KABREV's whole run.
//
// Input: index length (2 bytes, little-endian), password length (1 byte), password, index bytes,
// then the record file. An empty password stands for the unlock code.
#include <cstddef>
#include <cstdint>

#include "decompiler/decompiler.h"
#include "file_io/file_io.h"
#include "formats/block_index.h"
#include "console/console.h"
#include "formats/novel_file.h"
#include "formats/novel_layout.h"
#include "fuzz/fuzz_support.h"

namespace {

void ReadAlone(kab::BytesView index_bytes, kab::BytesView record_file) {
  kab::BlockIndex index;
  try {
    index = kab::ParseBlockIndex(index_bytes, kab::kDecompilerIndexCapacity);
  } catch (const kab::FormatError&) {
    return;
  }
  if (index.size() > kab::kDecompilerIndexCapacity) __builtin_trap();
  // Every entry as a starting point for the plain record reader, as the reader's pages use it.
  kab::RecordReader reader(record_file);
  for (const kab::IndexEntry& entry : index) {
    try {
      reader.Seek(entry.value);
      for (int records = 0; records < 64 && !reader.AtEnd(); ++records) {
        int64_t before = reader.Tell();
        kab::BytesView record = reader.ReadRecord();
        if (reader.Tell() != before + 1 + int64_t(record.size()) || reader.Tell() > reader.size())
          __builtin_trap();
      }
    } catch (const kab::FormatError&) {
    }
    (void)kab::FindBlock(index, entry.name);
    (void)kab::FormatVersion(entry.value);
  }
  try {
    kab::NovelLayout layout = kab::CheckNovelLayout(index, record_file);
    for (const kab::StoryBlock& block : layout.blocks) {
      if (!(block.start < block.end && block.end <= int64_t(record_file.size()))) __builtin_trap();
      kab::WalkBlock(block, record_file, [](kab::BytesView) {});
    }
  } catch (const kab::FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kabfuzz::InputSplitter input(data, size);
  size_t index_length = input.Length16();
  size_t password_length = input.Byte();
  kab::Bytes password(input.Take(password_length));
  kab::BytesView index_bytes = input.Take(index_length);
  kab::BytesView record_file = input.Rest();

  ReadAlone(index_bytes, record_file);

  const kabtest::TempDir& dir = kabfuzz::Scratch();
  dir.Empty();
  kab::WriteWholeFile(dir.path() / "novel.KAB", record_file);
  kab::WriteWholeFile(dir.path() / "novel.KAJ", index_bytes);
  if (password.empty()) password = "57193106";
  kab::Console console(-1, kab::ConsoleEncoding::kSjis);
  // "--" first: a password that begins with "--" is a password, not an option.
  int code = kab::RunKabrev({"--", (dir.path() / "novel").string(), password}, console);
  if (code != 0 && code != 255) __builtin_trap();
  return 0;
}

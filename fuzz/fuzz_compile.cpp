// fuzz_compile: arbitrary bytes as a novel source, through KABMAKER's whole run: main pass, end
// checks, reserved part, jump check and the user data files. A run that ends with 0 must have
// written a novel that the layout check and KABREV (with the unlock code) accept.
#include <cstddef>
#include <cstdint>

#include "compiler/driver.h"
#include "decompiler/decompiler.h"
#include "file_io/file_io.h"
#include "formats/block_index.h"
#include "console/console.h"
#include "formats/novel_layout.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kabtest::TempDir& dir = kabfuzz::Scratch();
  dir.Empty();
  kab::fs::path source = dir.path() / "novel.txt";
  kab::WriteWholeFile(source, kab::BytesView(reinterpret_cast<const char*>(data), size));
  int code = 0;
  {
    kab::Console console(-1, kab::ConsoleEncoding::kSjis);
    code = kab::RunKabmaker({source.string()}, console);
    if (code != 0 && code != 255) __builtin_trap();
    if (console.captured().empty()) __builtin_trap();  // every run prints at least its banner
  }
  if (code != 0) return 0;

  kab::Bytes index_bytes = kab::ReadWholeFile(dir.path() / "novel.kaj", kab::kMaxDecompilerIndexFileSize);
  kab::Bytes record_file = kab::ReadWholeFile(dir.path() / "novel.kab", kab::kMaxRecordFileSize);
  try {
    kab::BlockIndex index = kab::ParseBlockIndex(index_bytes, kab::kDecompilerIndexCapacity);
    (void)kab::CheckNovelLayout(index, record_file);
  } catch (const kab::FormatError&) {
    __builtin_trap();  // the compiler wrote a novel its own readers call damaged
  }
  kab::Console console(-1, kab::ConsoleEncoding::kSjis);
  if (kab::RunKabrev({(dir.path() / "novel").string(), "57193106"}, console) != 0) __builtin_trap();
  return 0;
}

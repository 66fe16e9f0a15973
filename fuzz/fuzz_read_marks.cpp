// fuzz_read_marks: arbitrary bytes as a read marks file. Whatever parses must write and parse
// again to the same marks, and what is written must be what the writer writes for them.
#include <cstddef>
#include <cstdint>

#include "reader/read_marks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kab::BytesView bytes(reinterpret_cast<const char*>(data), size);
  const kab::reader::ReadMarks parsed = kab::reader::ReadMarks::Parse(bytes);
  const kab::Bytes written = parsed.Format();
  const kab::reader::ReadMarks again = kab::reader::ReadMarks::Parse(written);
  if (again.size() != parsed.size() || again.Format() != written) __builtin_trap();
  return 0;
}

// fuzz_user_data: arbitrary bytes as a user data file, through the parser and the slot summary
// the slot dialog shows; what parses must save and parse again to the same state.
#include <cstddef>
#include <cstdint>

#include "formats/novel_file.h"
#include "formats/user_data.h"
#include "fuzz/fuzz_support.h"

namespace {

bool SameState(const kab::UserData& a, const kab::UserData& b) {
  return a.title == b.title && a.block_name == b.block_name && a.prompts == b.prompts &&
         a.values == b.values && a.flags == b.flags && a.counters == b.counters &&
         a.resume == b.resume && a.background == b.background && a.text_colour == b.text_colour;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kab::BytesView bytes(reinterpret_cast<const char*>(data), size);
  kab::UserData parsed;
  bool parsed_whole = true;
  try {
    kab::ParseUserData(bytes, parsed);
  } catch (const kab::FormatError&) {
    parsed_whole = false;
  }
  (void)kab::ParseSlotSummary(bytes);

  if (parsed_whole) {
    // A state read from any file saves as a file that reads back as that state.
    kab::UserData again;
    kab::ParseUserData(kab::FormatUserData(parsed), again);
    kab::UserData expected = parsed;
    if (!SameState(expected, again)) __builtin_trap();
  }
  return 0;
}

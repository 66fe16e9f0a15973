// fuzz_support: what the fuzz targets share: one scratch directory per process, emptied before
// each input so that no file of one input leaks into the next, and a bounded reader that cuts an
// input into length-prefixed parts.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/bytes.h"
#include "tests/support/files.h"

// A property of the target that must hold: when it does not, the condition and its line go to
// standard error before the trap, so that a crash artifact says which one failed.
#define KAB_FUZZ_CHECK(condition)                                                              \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);              \
      __builtin_trap();                                                                         \
    }                                                                                           \
  } while (false)

namespace kabfuzz {

// Made on first use under TMPDIR and removed at exit; libFuzzer runs one input at a time per
// process, so one directory a process is enough.
inline const kabtest::TempDir& Scratch() {
  static const kabtest::TempDir dir("kab-fuzz");
  return dir;
}

// Cuts the input from the front: little-endian 16-bit lengths, then parts of at most that many
// bytes; whatever is left is the tail.
class InputSplitter {
 public:
  InputSplitter(const uint8_t* data, size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  size_t Length16() {
    size_t value = 0;
    for (int i = 0; i < 2 && !rest_.empty(); ++i) {
      value |= size_t(uint8_t(rest_[0])) << (8 * i);
      rest_.remove_prefix(1);
    }
    return value;
  }
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    uint8_t value = uint8_t(rest_[0]);
    rest_.remove_prefix(1);
    return value;
  }
  kab::BytesView Take(size_t n) {
    kab::BytesView part = rest_.substr(0, n);
    rest_.remove_prefix(part.size());
    return part;
  }
  kab::BytesView Rest() const { return rest_; }

 private:
  kab::BytesView rest_;
};

}  // namespace kabfuzz

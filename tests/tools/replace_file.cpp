// kab-replace-file PATH BYTES: ReplaceFileSafely(PATH, BYTES) and nothing else, for the tests that
// watch its system calls under strace (safe_write_test). Exit status 0 when the call returned, 1
// with the error on standard error when it threw.
#include <cstdio>

#include "file_io/file_io.h"
#include "formats/bytes.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: kab-replace-file PATH BYTES\n", stderr);
    return 2;
  }
  try {
    kab::ReplaceFileSafely(argv[1], argv[2]);
  } catch (const kab::IoError& error) {
    std::fprintf(stderr, "kab-replace-file: %s\n", error.what());
    return 1;
  }
  return 0;
}

// kab-gen-novel OUT.txt [blocks]: writes the benchmark novel source, so it can be compiled,
// decompiled or read by hand.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/novel_generator.h"
#include "file_io/file_io.h"
#include "formats/bytes.h"

// Checks the arguments, builds the whole novel in memory, writes it to the named file and reports
// its size; bad arguments return 2 before anything is generated, and an IoError while writing
// returns 1.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kab-gen-novel OUT.txt [blocks]\n");
    return 2;
  }
  int blocks = kab::kMaximalNovelBlocks;
  if (argc == 3) {
    char* end = nullptr;
    long value = std::strtol(argv[2], &end, 10);
    // strtol stops at the first character it can't use, so "12x" is caught by what is left at end,
    // and an empty argument by its own test.
    if (*argv[2] == '\0' || *end != '\0' || value < 1 || value > 99999) {
      std::fprintf(stderr, "kab-gen-novel: blocks must be a number from 1 to 99999\n");
      return 2;
    }
    blocks = static_cast<int>(value);
  }
  std::string novel = kab::GenerateMaximalNovel(blocks);
  try {
    kab::WriteWholeFile(argv[1], novel);
  } catch (const kab::IoError& e) {
    std::fprintf(stderr, "kab-gen-novel: %s\n", e.what());
    return 1;
  }
  size_t lines = 0;
  for (size_t i = 0; i + 1 < novel.size(); ++i) {
    if (novel[i] == '\r' && novel[i + 1] == '\n') ++lines;
  }
  std::printf("%s: %d blocks, %zu lines, %zu bytes\n", argv[1], blocks, lines, novel.size());
  return 0;
}

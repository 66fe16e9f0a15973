// kab-fuzz-pack: packs a compiled novel into the input form of a fuzz target, for seed corpora.
//   kab-fuzz-pack novel OUT STEM [PASSWORD]   STEM.kaj and STEM.kab as a fuzz_novel input
//   kab-fuzz-pack reader OUT STEM [SCRIPT]    STEM.kaj, STEM.D01 and STEM.kab, then the script's
//                                             bytes, given in hexadecimal (NUL cannot be an argument)
//   kab-fuzz-pack check OUT STEM [CHOICE]     STEM.kaj and STEM.kab as a fuzz_check input, after the
//                                             choice byte (a decimal number, default 0)
#include <cstdio>
#include <string>

#include "file_io/file_io.h"
#include "formats/bytes.h"

namespace {

std::string Length16(size_t n) {
  if (n > 0xFFFF) throw std::length_error("part longer than 65535 bytes");
  return {char(n & 0xFF), char(n >> 8)};
}

std::string FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hexadecimal digits");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: kab-fuzz-pack novel|reader|check OUT STEM [PASSWORD|SCRIPT|CHOICE]\n");
    return 2;
  }
  std::string kind = argv[1], stem = argv[3], extra = argc == 5 ? argv[4] : "";
  try {
    kab::Bytes index = kab::ReadWholeFile(stem + ".kaj", kab::kMaxIndexFileSize);
    kab::Bytes records = kab::ReadWholeFile(stem + ".kab", kab::kMaxRecordFileSize);
    kab::Bytes out;
    if (kind == "novel") {
      if (extra.size() > 255) throw std::length_error("password longer than 255 bytes");
      out = kab::Concat({Length16(index.size()), std::string(1, char(extra.size())), extra, index, records});
    } else if (kind == "check") {
      const int choice = extra.empty() ? 0 : std::stoi(extra);
      out = kab::Concat({std::string(1, char(choice & 0xFF)), Length16(index.size()), index, records});
    } else if (kind == "reader") {
      kab::Bytes slot = kab::ReadWholeFile(stem + ".D01", kab::kMaxUserDataFileSize);
      out = kab::Concat({Length16(index.size()), Length16(slot.size()), index, slot,
                         Length16(records.size()), records, FromHex(extra)});
    } else {
      std::fprintf(stderr, "kab-fuzz-pack: unknown kind %s\n", kind.c_str());
      return 2;
    }
    kab::WriteWholeFile(argv[2], out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kab-fuzz-pack: %s\n", e.what());
    return 1;
  }
  return 0;
}

// fuzz_program_memory: arbitrary bytes as programs.txt, the reader's "always" and "never", under
// ProgramMemory::Find and Store for a request of the input's choosing. Whatever the file held,
// Find afterwards gives what Store kept, the lines of other novels stay as they were, a link in the
// file's place is replaced and never written through, and the file and its directory are private.
//
// Input: a choice byte, the file's length (2 bytes, little-endian), the file, then the novel's path.
// Choice bits: 0 store "always" (else "never"); 1 the second of two digests; 2 the program is
// missing; 3 programs.txt is a symbolic link to the file; 4 the program's name has a blank and "%".
// "@" in the file stands for the scratch directory, so that the file can name the real program.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fronts/kit/program_memory.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

using kab::reader::ProgramAnswer;

constexpr const char* kDigests[2] = {
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    "5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9"};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Escape(const std::string& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '%') out += {'%', kDigits[byte >> 4], kDigits[byte & 15]};
    else out += c;
  }
  return out;
}

// The path field of a line as the memory writes it (the third, between single blanks), empty when
// the line has fewer fields.
std::string PathField(const std::string& line) {
  size_t first = line.find(' ');
  if (first == std::string::npos) return {};
  size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) return {};
  size_t third = line.find(' ', second + 1);
  return line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kabfuzz::InputSplitter input(data, size);
  const uint8_t choice = input.Byte();
  std::string text(input.Take(input.Length16()));
  std::string novel(input.Rest());

  const kabtest::TempDir& dir = kabfuzz::Scratch();
  dir.Empty();
  const std::string scratch = dir.path().string();
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + scratch.size()))
    text.replace(at, 1, scratch);
  const fs::path config = dir.path() / "config";
  const fs::path memory_file = config / "programs.txt";
  const fs::path program = dir.path() / ((choice & 16) ? "my prog%" : "prog");
  const fs::path target = dir.path() / "target.txt";
  fs::create_directories(config);
  ::chmod(config.c_str(), 0755);
  if (!(choice & 4)) kabtest::WriteFile(program, "#!/bin/sh\n");
  if (choice & 8) {
    kabtest::WriteFile(target, text);
    fs::create_symlink(target, memory_file);
  } else {
    kabtest::WriteFile(memory_file, text);
  }

  kab::reader::ProgramRequest request;
  request.novel = novel.empty() || novel[0] != '/' ? "/" + novel : novel;
  request.novel_sha256 = kDigests[(choice >> 1) & 1];
  request.program = program;
  const kab::reader::kit::ProgramMemory memory(memory_file);
  (void)memory.Find(request);

  const ProgramAnswer answer = (choice & 1) ? ProgramAnswer::kAlways : ProgramAnswer::kNever;
  const bool stored = memory.Store(request, answer);
  // Only "always" for a program that is not there cannot be kept.
  KAB_FUZZ_CHECK(stored == (answer == ProgramAnswer::kNever || !(choice & 4)));
  if (!stored) return 0;
  KAB_FUZZ_CHECK(memory.Find(request) == answer);

  struct stat st {};
  KAB_FUZZ_CHECK(::lstat(memory_file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0);
  KAB_FUZZ_CHECK(::stat(config.c_str(), &st) == 0 && (st.st_mode & 077) == 0);
  if (choice & 8) KAB_FUZZ_CHECK(kabtest::ReadFile(target) == text);

  // Every line that is not about this novel's path is still there, in its order.
  const std::vector<std::string> after = LinesOf(kabtest::ReadFile(memory_file));
  const std::string path = Escape(request.novel.string());
  size_t next = 0;
  for (const std::string& line : LinesOf(text)) {
    if (PathField(line) == path) continue;
    while (next < after.size() && after[next] != line) ++next;
    KAB_FUZZ_CHECK(next < after.size());
    ++next;
  }
  return 0;
}

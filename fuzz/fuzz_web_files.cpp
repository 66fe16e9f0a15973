// fuzz_web_files: the web reader's file set under arbitrary file names from the browser and
// arbitrary DOS names from a novel's records. What a name resolves to is a normal absolute path, a
// file found is one of the set, writing goes where an existing entry stands, and a slot imported
// under a plain name is found again by that name from the novel's directory.
//
// Input: lines. The first is the current directory; then "+PATH" adds a file, "-PATH" removes one,
// "=NAME" imports a slot as NAME in the current directory, and any other line is a DOS name
// looked up (Resolve, FindFile, PathForWriting). At most 64 lines count.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fronts/web/file_set.h"

namespace {

bool IsNormalAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  if (path.back() == '/' || path.find("//") != std::string::npos) return false;
  const std::string slashed = path + "/";
  return slashed.find("/./") == std::string::npos && slashed.find("/../") == std::string::npos;
}

// A slot's name as the browser gives it and a record names it alike: no separator, no ".", no byte
// that folds or converts.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

void LookUp(const kab::web::FileSet& files, const std::string& name) {
  const std::optional<kab::Bytes> resolved = files.Resolve(name);
  if (resolved) KAB_FUZZ_CHECK(IsNormalAbsolute(*resolved));
  const std::optional<kab::Bytes> file = files.FindFile(name);
  if (file) KAB_FUZZ_CHECK(files.HasFile(*file) && file == resolved);
  const kab::Bytes writing = files.PathForWriting(name);
  if (resolved) KAB_FUZZ_CHECK(writing == *resolved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string current = "/";
  kab::web::FileSet files;
  size_t start = 0;
  for (int line_number = 0; line_number < 64 && start <= input.size(); ++line_number) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line_number == 0) {
      // The page sets the novel's directory, absolute and ending in "/".
      current = "/" + line;
      if (current.back() != '/') current += '/';
      files.SetCurrentDirectory(current);
      continue;
    }
    const std::string rest = line.empty() ? line : line.substr(1);
    if (!line.empty() && line[0] == '+') {
      files.Add(rest);
    } else if (!line.empty() && line[0] == '-') {
      files.Remove(rest);
    } else if (!line.empty() && line[0] == '=') {
      files.Add(current + rest);
      // The current directory as the page sets it holds no "." or ".." part, and a name with none
      // of its own finds the file imported under it, exactly.
      const std::string directory = current.substr(0, current.size() - 1);
      const bool plain_directory = current == "/" || (directory != "/" && IsNormalAbsolute(directory));
      if (plain_directory && IsPlainName(rest)) KAB_FUZZ_CHECK(files.FindFile(rest) == current + rest);
      LookUp(files, rest);
    } else {
      LookUp(files, line);
    }
  }
  return 0;
}

// files: the files, directories and texts the tests, the benchmarks and the fuzz targets share:
// scratch directories that remove themselves, whole-file reads and writes, CR LF line splitting,
// and Shift-JIS literals written in UTF-8 (converted by iconv here, never by the code under test,
// so a fault in the project's own conversion cannot hide in the expected bytes).
// No GoogleTest here: the benchmarks and the fuzz targets link it too. A failure throws.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kabtest {

namespace fs = std::filesystem;

// UTF-8 test text to Shift-JIS bytes (CP932); throws on text without a CP932 form.
std::string Sjis(std::string_view utf8);
// Lines joined with CR LF after each, every line given in UTF-8 and converted with Sjis.
std::string SjisLines(const std::vector<std::string>& utf8_lines);

// The whole file; empty when there is none.
std::string ReadFile(const fs::path& path);
// Creates or truncates; throws when the bytes cannot all be written.
void WriteFile(const fs::path& path, std::string_view bytes);

// Lines ended by `end` (CR LF unless told), a last line without its end counted too. An end cut
// short (a CR without its LF) stays inside its line. The views point into text.
std::vector<std::string_view> SplitLineViews(std::string_view text, std::string_view end = "\r\n");
// The same lines as strings of their own.
std::vector<std::string> SplitLines(std::string_view text, std::string_view end = "\r\n");

// A fresh directory under the temporary directory ($TMPDIR, else /tmp), removed at destruction
// with all it holds. The prefix names it, so that a directory a crash left behind tells who made it.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kabtest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Removes everything inside, keeping the directory itself.
  void Empty() const;

 private:
  fs::path path_;
};

// Changes the working directory for a scope and restores it however the scope ends.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& directory) : old_(fs::current_path()) { fs::current_path(directory); }
  ~InDirectory() { fs::current_path(old_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path old_;
};

}  // namespace kabtest

// test_support: what the tests share: running a built program with arguments, environment and
// working directory and capturing its exit code and standard output bytes; Shift-JIS literals
// written in UTF-8 in the test (converted by iconv here, not by the code under test); temporary
// directories that clean up after themselves.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kabtest {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error
};

struct RunOptions {
  fs::path cwd;                                             // empty: the current directory
  std::map<std::string, std::optional<std::string>> env;    // nullopt unsets the variable
  std::optional<std::string> stdin_data = std::nullopt;     // nullopt: standard input is /dev/null
};

// Path of a built program, e.g. Program("KABMAKER").
fs::path Program(const std::string& name);
RunResult Run(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options = {});

// UTF-8 test text to Shift-JIS bytes (CP932); aborts the test on text without a CP932 form.
std::string Sjis(const std::string& utf8);
// Lines joined with CR LF after each, every line given in UTF-8 and converted with Sjis.
std::string SjisLines(const std::vector<std::string>& utf8_lines);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);

// A fresh directory under the system's temporary directory, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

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

fs::path SourceDir();

}  // namespace kabtest

/*
 * Converts test text to CP932, reads and writes whole files, splits text into lines and keeps
 * scratch directories. SjisLines builds on Sjis, and SplitLines on SplitLineViews, so the rules
 * for characters and line ends each stand in one place. A failed conversion, write or directory
 * creation throws, while removal errors are passed over.
 */
#include "tests/support/files.h"

#include <iconv.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kabtest {

std::string Sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
  // CP932 needs at most two bytes for a character and UTF-8 at least one, so the room suffices:
  // two kanji in 6 bytes get 28, use 4, and the resize below keeps those 4.
  std::string out(utf8.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(utf8.data());
  size_t src_left = utf8.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t converted = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (converted == size_t(-1)) throw std::invalid_argument("no CP932 form for test text: " + std::string(utf8));
  out.resize(out.size() - dst_left);
  return out;
}

std::string SjisLines(const std::vector<std::string>& utf8_lines) {
  std::string out;
  for (const std::string& line : utf8_lines) out += Sjis(line) + "\r\n";
  return out;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so the check below also catches a write that fails this late.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// end must not be empty, as removing nothing would loop forever. "a\r\n\r\nb" gives "a", "" and
// "b"; empty text gives no lines.
std::vector<std::string_view> SplitLineViews(std::string_view text, std::string_view end) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t at = text.find(end);
    lines.push_back(text.substr(0, at));
    text.remove_prefix(at == std::string_view::npos ? text.size() : at + end.size());
  }
  return lines;
}

std::vector<std::string> SplitLines(std::string_view text, std::string_view end) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitLineViews(text, end)) lines.emplace_back(line);
  return lines;
}

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::Empty() const {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_, ignored)) fs::remove_all(entry.path(), ignored);
}

}  // namespace kabtest

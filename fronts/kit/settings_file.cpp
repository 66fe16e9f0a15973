#include "fronts/kit/settings_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "file_io/file_io.h"
#include "formats/bytes.h"

namespace kab::reader::settings {

namespace {

constexpr std::string_view kWindow = "WINDOW";
constexpr std::string_view kFont = "FONT";
constexpr std::string_view kOption = "OPTION";
constexpr std::string_view kReading = "READING";
constexpr int kMaxAutoSpeed = 1000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "[NAME]" gives NAME; nullopt for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// The key of a "key=value" line; nullopt for a line without "=", a comment or a section.
std::optional<std::string_view> KeyOf(std::string_view line) {
  std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
  size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Trim(trimmed.substr(0, equals));
}

std::string_view ValueOf(std::string_view line) {
  std::string_view trimmed = Trim(line);
  return Trim(trimmed.substr(trimmed.find('=') + 1));
}

// The first value of section/key, as profile lookups do.
std::optional<std::string_view> Lookup(const std::vector<std::string_view>& lines,
                                       std::string_view section, std::string_view key) {
  bool inside = false;
  for (std::string_view line : lines) {
    if (std::optional<std::string_view> name = SectionOf(line)) {
      inside = SameName(*name, section);
      continue;
    }
    if (!inside) continue;
    std::optional<std::string_view> found = KeyOf(line);
    if (found && SameName(*found, key)) return ValueOf(line);
  }
  return std::nullopt;
}

void ReadInteger(const std::vector<std::string_view>& lines, std::string_view section,
                 std::string_view key, int& value) {
  if (std::optional<std::string_view> text = Lookup(lines, section, key))
    if (std::optional<int> number = ParseProfileInteger(*text)) value = *number;
}

void ReadBool(const std::vector<std::string_view>& lines, std::string_view section,
              std::string_view key, bool& value) {
  int number = value ? 1 : 0;
  ReadInteger(lines, section, key, number);
  value = number != 0;
}

struct Entry {
  std::string_view section;
  std::string_view key;
  std::string value;
};

// The keys in the order they are written.
std::array<Entry, 10> EntriesOf(const ReaderSettings& s) {
  auto num = [](int n) { return std::to_string(n); };
  return {{{kWindow, "TOP", num(s.top)},
           {kWindow, "LEFT", num(s.left)},
           {kWindow, "HEIGHT", num(s.height)},
           {kWindow, "WIDTH", num(s.width)},
           {kFont, "NAME", s.font_name},
           {kFont, "SIZE", num(s.font_size)},
           {kFont, "STYLE", num(s.font_style)},
           {kOption, "MID", s.mid ? "1" : "0"},
           {kOption, "WAV", s.wav ? "1" : "0"},
           {kOption, "OTHER", s.other ? "1" : "0"}}};
}

// The [READING] keys in the order they are written, each with whether it holds its default.
std::vector<std::pair<Entry, bool>> ReadingEntriesOf(const ReaderSettings& s) {
  const ReaderSettings d;
  return {{{kReading, "AUTO", s.auto_advance ? "1" : "0"}, s.auto_advance == d.auto_advance},
          {{kReading, "AUTOSPEED", std::to_string(s.auto_speed)}, s.auto_speed == d.auto_speed},
          {{kReading, "SKIP", s.skip_all ? "1" : "0"}, s.skip_all == d.skip_all},
          {{kReading, "VOICE", s.voice ? "1" : "0"}, s.voice == d.voice},
          {{kReading, "VOICENAME", s.voice_name}, s.voice_name == d.voice_name},
          {{kReading, "VOICERATE", std::to_string(s.voice_rate)}, s.voice_rate == d.voice_rate},
          {{kReading, "VOICEVOLUME", std::to_string(s.voice_volume)}, s.voice_volume == d.voice_volume},
          {{kReading, "CONTRAST", s.contrast ? "1" : "0"}, s.contrast == d.contrast}};
}

// Sets one key the way a profile write does: the first line of the key in its section is
// replaced; else the line goes at the end of the section; else a new section is added at the end.
void SetKey(std::vector<std::string>& lines, const Entry& entry) {
  std::string line = std::string(entry.key) + "=" + entry.value;
  bool inside = false;
  std::optional<size_t> section_end;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::optional<std::string_view> name = SectionOf(lines[i])) {
      if (inside) break;
      inside = SameName(*name, entry.section);
      if (inside) section_end = i + 1;
      continue;
    }
    if (!inside) continue;
    std::optional<std::string_view> key = KeyOf(lines[i]);
    if (key && SameName(*key, entry.key)) {
      lines[i] = line;
      return;
    }
    if (!Trim(lines[i]).empty()) section_end = i + 1;
  }
  if (section_end) {
    lines.insert(lines.begin() + std::ptrdiff_t(*section_end), line);
    return;
  }
  if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
  lines.push_back("[" + std::string(entry.section) + "]");
  lines.push_back(line);
}

bool WritableDirectory(const fs::path& directory) {
  return !directory.empty() && ::access(directory.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::optional<int> ParseProfileInteger(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * base + digit;
    if (value > 1LL + INT_MAX) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return int(value);
}

ReaderSettings ParseSettings(std::string_view text) {
  const std::vector<std::string_view> lines = SplitLines(text);
  ReaderSettings s;
  ReadInteger(lines, kWindow, "TOP", s.top);
  ReadInteger(lines, kWindow, "LEFT", s.left);
  ReadInteger(lines, kWindow, "HEIGHT", s.height);
  ReadInteger(lines, kWindow, "WIDTH", s.width);
  if (std::optional<std::string_view> name = Lookup(lines, kFont, "NAME")) s.font_name = *name;
  ReadInteger(lines, kFont, "SIZE", s.font_size);
  ReadInteger(lines, kFont, "STYLE", s.font_style);
  ReadBool(lines, kOption, "MID", s.mid);
  ReadBool(lines, kOption, "WAV", s.wav);
  ReadBool(lines, kOption, "OTHER", s.other);
  ReadBool(lines, kOption, "PROGRAMS", s.programs);
  ReadBool(lines, kReading, "AUTO", s.auto_advance);
  ReadInteger(lines, kReading, "AUTOSPEED", s.auto_speed);
  if (s.auto_speed < 0 || s.auto_speed > kMaxAutoSpeed) s.auto_speed = ReaderSettings{}.auto_speed;
  ReadBool(lines, kReading, "SKIP", s.skip_all);
  ReadBool(lines, kReading, "VOICE", s.voice);
  if (std::optional<std::string_view> name = Lookup(lines, kReading, "VOICENAME")) s.voice_name = *name;
  ReadInteger(lines, kReading, "VOICERATE", s.voice_rate);
  ReadInteger(lines, kReading, "VOICEVOLUME", s.voice_volume);
  ReadBool(lines, kReading, "CONTRAST", s.contrast);
  return s;
}

std::string UpdateSettingsText(std::string_view text, const ReaderSettings& settings) {
  const std::vector<std::string_view> old_lines = SplitLines(text);
  std::vector<std::string> lines;
  // Every CR before the LF goes: a line end converted twice ("\r\r\n") would otherwise lose one CR
  // a write, and the file change each time the same settings were written.
  for (std::string_view line : old_lines) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  for (const Entry& entry : EntriesOf(settings)) SetKey(lines, entry);
  for (const auto& [entry, is_default] : ReadingEntriesOf(settings))
    if (!is_default || Lookup(old_lines, entry.section, entry.key)) SetKey(lines, entry);
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Read as any input is: a FIFO in kab.ini's place would hang the start, and /dev/zero fill memory.
ReaderSettings ReadSettings(const fs::path& file) {
  try {
    return ParseSettings(ReadWholeFile(file, kMaxSettingsFileSize));
  } catch (const IoError&) {
    return {};
  }
}

void MakePrivateDirectory(const fs::path& directory, bool tighten) {
  if (directory.empty()) return;
  struct stat st {};
  if (::lstat(directory.c_str(), &st) != 0) {
    std::error_code error;
    fs::create_directories(directory.parent_path(), error);
    ::mkdir(directory.c_str(), 0700);
    return;
  }
  if (tighten && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::chmod(directory.c_str(), st.st_mode & 0700);
}

bool WriteSettings(const fs::path& file, const ReaderSettings& settings) {
  // A portable kab.ini stands in the program's directory, which exists: only a directory made here
  // is made private.
  MakePrivateDirectory(file.parent_path(), false);
  std::string old;
  try {
    old = ReadWholeFile(file, kMaxSettingsFileSize);
  } catch (const IoError&) {
  }
  // A fixed temporary name would be opened through whatever already stands there: a symbolic link
  // would have the settings written into the file it points to, and a file of that name would be
  // lost. ReplaceFileSafely makes a new name, and syncs the directory so the rename is kept.
  try {
    ReplaceFileSafely(file, UpdateSettingsText(old, settings));
  } catch (const IoError&) {
    return false;
  }
  return true;
}

fs::path ConfigDirectory(const char* xdg_config_home, const char* home) {
  fs::path config;
  if (xdg_config_home && xdg_config_home[0] == '/') {
    config = xdg_config_home;
  } else {
    if (home == nullptr || home[0] == '\0') {
      const passwd* user = ::getpwuid(::getuid());
      home = user != nullptr ? user->pw_dir : nullptr;
    }
    // Without any home the settings go nowhere shared: a relative path under the current directory
    // is the user's own choice of where to start the reader.
    config = home != nullptr && home[0] != '\0' ? fs::path(home) / ".config" : fs::path(".config");
  }
  return config / "kab";
}

fs::path SettingsFilePath(const fs::path& program_directory, const char* xdg_config_home,
                          const char* home) {
  // Only a kab.ini that already stands beside the program marks a portable install. A program
  // directory that merely can be written (an install in /usr/bin run by root, or in ~/.local/bin)
  // is no place for settings.
  const fs::path portable = program_directory / "kab.ini";
  struct stat st {};
  if (!program_directory.empty() && ::lstat(portable.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::access(portable.c_str(), W_OK) == 0 && WritableDirectory(program_directory))
    return portable;
  return ConfigDirectory(xdg_config_home, home) / "kab.ini";
}

}  // namespace kab::reader::settings

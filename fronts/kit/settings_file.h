// settings_file: kab.ini, the reader's settings between runs, read and written like a Windows
// profile file (sections in brackets, key=value lines, names compared without regard to ASCII case).
// Toolkit-free, so that the rules are tested without a window.
// Trap: a missing key or a value that is not a number reads as its default, key by key; writing
// keeps every line of the file it does not own (other sections, comments, unknown keys).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kab::reader::qt {

namespace fs = std::filesystem;

// The font name default: the Japanese gothic the novels were written for, as a family name in UTF-8.
inline constexpr std::string_view kDefaultFontName = "ＭＳ ゴシック";

struct ReaderSettings {
  int top = 32;
  int left = 32;
  int height = 360;  // outer height of the main window
  int width = 512;   // outer width
  std::string font_name{kDefaultFontName};  // UTF-8, the font's family name
  int font_size = 12;                        // points
  int font_style = 0;  // 1 bold, 2 italic, 3 both, any other value regular
  bool mid = true;
  bool wav = true;
  bool other = true;
  // [OPTION] PROGRAMS=0 forbids every novel's programs. Read, never written: the line is the
  // reader's own and stays as it stands.
  bool programs = true;
  // [READING], after the three sections above: auto-advance on at the start (AUTO, 0 or 1), its
  // wait in percent of the default (AUTOSPEED, 0 never .. 1000 ten times as long), and what the
  // skip of the menu and of the key passes (SKIP, 0 read pages only, 1 every page). Written only
  // once one differs from its default or the section stands in the file already, so that a file
  // written by a reader that never touched them keeps today's bytes.
  bool auto_advance = false;
  int auto_speed = 100;
  bool skip_all = false;
  bool operator==(const ReaderSettings&) const = default;
};

// The integer a profile value holds: blanks around it, an optional sign, decimal digits, or "$" or
// "0x" and hexadecimal digits, within 32 bits; nullopt for anything else.
std::optional<int> ParseProfileInteger(std::string_view text);

// The settings in text (the file's contents); defaults for every key that is missing or unreadable.
ReaderSettings ParseSettings(std::string_view text);
// text with the ten keys set to settings, in the order TOP, LEFT, HEIGHT, WIDTH, NAME, SIZE, STYLE,
// MID, WAV, OTHER, then AUTO, AUTOSPEED, SKIP as told above; lines it does not own stay as they
// are. New lines end with "\n".
std::string UpdateSettingsText(std::string_view text, const ReaderSettings& settings);

// The file's settings; the defaults when it cannot be read.
ReaderSettings ReadSettings(const fs::path& file);
// Writes the settings over file through ReplaceFileSafely, creating its directory when needed;
// false when that fails (after a failed sync of the directory the new file may stand already).
// Nothing is reported.
bool WriteSettings(const fs::path& file, const ReaderSettings& settings);

// The reader's own configuration directory: $XDG_CONFIG_HOME/kab when XDG_CONFIG_HOME is absolute,
// else ~/.config/kab (the password database's home when HOME is unset). xdg_config_home and home
// are the environment's values (null when unset).
fs::path ConfigDirectory(const char* xdg_config_home, const char* home);

// Where kab.ini lives: beside the program only when a writable regular kab.ini already stands there
// (a portable install), else ConfigDirectory()/kab.ini.
fs::path SettingsFilePath(const fs::path& program_directory, const char* xdg_config_home,
                          const char* home);

}  // namespace kab::reader::qt

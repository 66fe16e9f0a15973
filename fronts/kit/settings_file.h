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

namespace kab::reader::settings {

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
  // [READING], after the three sections above, the reading aids: each key is written only once it
  // differs from its default or stands in the file already, so that the kab.ini of a reader who
  // uses none stays as it was.
  bool auto_advance = false;   // AUTO: auto-advance on at the start
  int auto_speed = 100;        // AUTOSPEED: its wait in percent of the default, 0 never .. 1000
  bool skip_all = false;       // SKIP: what the menu's and the key's skip passes, 0 read pages, 1 all
  bool voice = false;          // VOICE: pages read aloud
  std::string voice_name;      // VOICENAME: the engine's voice of that name; empty, a Japanese one
  int voice_rate = 0;          // VOICERATE: -10 (slowest) to 10 (fastest), 0 the engine's own
  int voice_volume = 100;      // VOICEVOLUME: 0 to 100 percent
  bool contrast = false;       // CONTRAST: text below 4.5:1 against its background shown readable
  bool operator==(const ReaderSettings&) const = default;
};

// The integer a profile value holds: blanks around it, an optional sign, decimal digits, or "$" or
// "0x" and hexadecimal digits, within 32 bits; nullopt for anything else.
std::optional<int> ParseProfileInteger(std::string_view text);

// The settings in text (the file's contents); defaults for every key that is missing or unreadable.
ReaderSettings ParseSettings(std::string_view text);
// text with the ten keys set to settings, in the order TOP, LEFT, HEIGHT, WIDTH, NAME, SIZE, STYLE,
// MID, WAV, OTHER, then those of [READING] that differ from their defaults or stand in text; lines it
// does not own stay as they are. New lines end with "\n".
std::string UpdateSettingsText(std::string_view text, const ReaderSettings& settings);

// The file's settings; the defaults when it cannot be read.
ReaderSettings ReadSettings(const fs::path& file);
// Writes the settings over file through ReplaceFileSafely, creating its directory when needed;
// false when that fails (after a failed sync of the directory the new file may stand already).
// Nothing is reported.
bool WriteSettings(const fs::path& file, const ReaderSettings& settings);

// Creates directory (and its parents) when it is missing, the directory itself 0700: what the
// reader keeps there (the novels it trusts, with their paths) is for no other user. With tighten,
// an existing directory that is ours (not a symbolic link) loses its group and other bits too.
void MakePrivateDirectory(const fs::path& directory, bool tighten);

// The reader's own configuration directory: $XDG_CONFIG_HOME/kab when XDG_CONFIG_HOME is absolute,
// else ~/.config/kab (the password database's home when HOME is unset). xdg_config_home and home
// are the environment's values (null when unset).
fs::path ConfigDirectory(const char* xdg_config_home, const char* home);

// Where kab.ini lives: beside the program only when a writable regular kab.ini already stands there
// (a portable install), else ConfigDirectory()/kab.ini.
fs::path SettingsFilePath(const fs::path& program_directory, const char* xdg_config_home,
                          const char* home);

}  // namespace kab::reader::settings

namespace kab::reader::qt {

// kab.ini is the kit's (kabplay reads it too); the window reader names its parts as its own.
using settings::ConfigDirectory;
using settings::kDefaultFontName;
using settings::ReaderSettings;
using settings::ReadSettings;
using settings::SettingsFilePath;
using settings::WriteSettings;

}  // namespace kab::reader::qt

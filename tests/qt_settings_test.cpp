// kab.ini without a window: the profile integer rule, defaults key by key, the writer's order and
// its care for lines it does not own, where the file lives, and how it is replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "fronts/kit/settings_file.h"

namespace {

namespace fs = std::filesystem;
using kab::reader::settings::ParseProfileInteger;
using kab::reader::settings::ParseSettings;
using kab::reader::settings::ReaderSettings;
using kab::reader::settings::SettingsFilePath;
using kab::reader::settings::UpdateSettingsText;

const char kFreshFile[] =
    "[WINDOW]\nTOP=32\nLEFT=32\nHEIGHT=360\nWIDTH=512\n\n"
    "[FONT]\nNAME=ＭＳ ゴシック\nSIZE=12\nSTYLE=0\n\n"
    "[OPTION]\nMID=1\nWAV=1\nOTHER=1\n";

TEST(SettingsFile, ProfileIntegers) {
  struct Case {
    const char* text;
    std::optional<int> value;
  } cases[] = {{"12", 12},      {"  -7 ", -7},   {"+3", 3},           {"$1F", 31},
               {"0x10", 16},    {"", {}},        {"12px", {}},        {"1 2", {}},
               {"-", {}},       {"$", {}},       {"2147483647", 2147483647},
               {"2147483648", {}}, {"-2147483648", -2147483647 - 1}, {"abc", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseProfileInteger(c.text), c.value);
  }
}

TEST(SettingsFile, MissingAndDamagedKeysReadAsTheirDefaults) {
  EXPECT_EQ(ParseSettings(""), ReaderSettings{});
  // Names ignore ASCII case, blanks around values go, a later duplicate is not read, keys outside
  // their section do not count, and every bad value falls back alone.
  ReaderSettings s = ParseSettings(
      "TOP=1\r\n[window]\r\ntop = 40\r\nTop=41\r\nLEFT=x\r\nHEIGHT=\r\nWIDTH=640\r\n"
      "[Font]\r\nname=IPAGothic\r\nSIZE=big\r\nSTYLE=3\r\n[OPTION]\r\nMID=0\r\nWAV=7\r\nOTHER=no\r\n");
  ReaderSettings expected;
  expected.top = 40;
  expected.width = 640;
  expected.font_name = "IPAGothic";
  expected.font_style = 3;
  expected.mid = false;
  expected.wav = true;
  EXPECT_EQ(s, expected);
}

TEST(SettingsFile, WritesTheTenKeysInTheTablesOrder) {
  EXPECT_EQ(UpdateSettingsText("", ReaderSettings{}), kFreshFile);
  ReaderSettings s;
  s.top = -5;
  s.font_name = "Noto Sans CJK JP";
  s.font_style = 3;
  s.other = false;
  EXPECT_EQ(ParseSettings(UpdateSettingsText("", s)), s);
}

TEST(SettingsFile, KeepsTheLinesItDoesNotOwn) {
  // As a profile write does: a key keeps its line, a new one goes to the end of its section.
  const std::string old =
      "; mine\n[OPTION]\nWAV=0\nVOLUME=3\n\n[WINDOW]\nLEFT=9\n\n[OTHER]\nX=1\n";
  EXPECT_EQ(UpdateSettingsText(old, ReaderSettings{}),
            "; mine\n[OPTION]\nWAV=1\nVOLUME=3\nMID=1\nOTHER=1\n\n[WINDOW]\nLEFT=32\nTOP=32\nHEIGHT=360\n"
            "WIDTH=512\n\n[OTHER]\nX=1\n\n[FONT]\nNAME=ＭＳ ゴシック\nSIZE=12\nSTYLE=0\n");
  // CR LF lines become LF lines once, a line end with a stray CR too ("\r\r\n", from a line end
  // converted twice): writing the same settings again then changes nothing.
  const std::string once = UpdateSettingsText("; mine\r\r\n\r\r\n[OTHER]\r\nX=1\r\r\r\n", ReaderSettings{});
  EXPECT_EQ(once.substr(0, 20), "; mine\n\n[OTHER]\nX=1\n");
  EXPECT_EQ(UpdateSettingsText(once, ReaderSettings{}), once);
}

// [READING] comes after the three sections, only with what the reader changed; a key the file has
// keeps its line even at its default, and the section's keys read back.
TEST(SettingsFile, ReadingSectionOnlyWithWhatDiffersOrStands) {
  ReaderSettings s;
  s.voice = true;
  s.voice_rate = -3;
  s.contrast = true;
  EXPECT_EQ(UpdateSettingsText("", s),
            std::string(kFreshFile) + "\n[READING]\nVOICE=1\nVOICERATE=-3\nCONTRAST=1\n");
  EXPECT_EQ(ParseSettings(UpdateSettingsText("", s)), s);
  EXPECT_EQ(UpdateSettingsText(std::string(kFreshFile) + "\n[READING]\nVOICEVOLUME=100\nVOICE=1\nMORE=2\n",
                               ReaderSettings{}),
            std::string(kFreshFile) + "\n[READING]\nVOICEVOLUME=100\nVOICE=0\nMORE=2\n");
  ReaderSettings read = ParseSettings("[reading]\nvoice=1\nVoiceName=Japanese (ja)\nVOICERATE=x\nVOICEVOLUME=40\n");
  ReaderSettings expected;
  expected.voice = true;
  expected.voice_name = "Japanese (ja)";
  expected.voice_volume = 40;
  EXPECT_EQ(read, expected);
}

// The auto-advance keys follow the same rule; a speed beyond the range reads as 100.
TEST(SettingsFile, TheReadingSectionComesLastAndOnlyWhenUsed) {
  ReaderSettings s;
  s.auto_speed = 250;
  const std::string text = UpdateSettingsText("", s);
  EXPECT_EQ(text, std::string(kFreshFile) + "\n[READING]\nAUTOSPEED=250\n");
  EXPECT_EQ(ParseSettings(text), s);
  EXPECT_EQ(UpdateSettingsText(text, ReaderSettings{}),
            std::string(kFreshFile) + "\n[READING]\nAUTOSPEED=100\n");
  struct Case {
    const char* text;
    bool auto_advance;
    int speed;
    bool skip_all;
  } cases[] = {{"[READING]\nAUTO=1\nAUTOSPEED=1000\nSKIP=1\n", true, 1000, true},
               {"[READING]\nAUTOSPEED=0\n", false, 0, false},
               {"[READING]\nAUTOSPEED=1001\n", false, 100, false},
               {"[READING]\nAUTOSPEED=-1\nAUTO=x\n", false, 100, false},
               {"[OPTION]\nAUTO=1\n", false, 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ReaderSettings read = ParseSettings(c.text);
    EXPECT_EQ(read.auto_advance, c.auto_advance);
    EXPECT_EQ(read.auto_speed, c.speed);
    EXPECT_EQ(read.skip_all, c.skip_all);
  }
}

// A writable program directory is no portable install by itself (KAB in /usr/bin run by root
// wrote /usr/bin/kab.ini): only a kab.ini that stands there already keeps the settings beside it.
TEST(SettingsFile, LivesBesideTheProgramOnlyWhenAKabIniStandsThere) {
  kabtest::TempDir dir;
  const fs::path config("/xdg/kab/kab.ini");
  EXPECT_EQ(SettingsFilePath(dir.path(), "/xdg", "/home/u"), config) << "a writable directory without kab.ini";
  kabtest::WriteFile(dir / "kab.ini", "");
  EXPECT_EQ(SettingsFilePath(dir.path(), "/xdg", "/home/u"), dir.path() / "kab.ini");
  if (::geteuid() != 0) {
    ::chmod((dir / "kab.ini").c_str(), 0444);
    EXPECT_EQ(SettingsFilePath(dir.path(), "/xdg", "/home/u"), config) << "a kab.ini that cannot be written";
    ::chmod((dir / "kab.ini").c_str(), 0644);
  }
  kabtest::TempDir linked;
  fs::create_symlink(dir / "kab.ini", linked / "kab.ini");
  EXPECT_EQ(SettingsFilePath(linked.path(), "/xdg", "/home/u"), config) << "a link named kab.ini";
  fs::create_directory(linked / "sub");
  fs::create_directory(linked / "sub" / "kab.ini");
  EXPECT_EQ(SettingsFilePath(linked / "sub", "/xdg", "/home/u"), config) << "a directory named kab.ini";

  const fs::path missing = dir / "no-such-dir";
  EXPECT_EQ(SettingsFilePath(missing, "/xdg", "/home/u"), config);
  EXPECT_EQ(SettingsFilePath(missing, nullptr, "/home/u"), fs::path("/home/u/.config/kab/kab.ini"));
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
  EXPECT_EQ(SettingsFilePath(missing, "rel", "/home/u"), fs::path("/home/u/.config/kab/kab.ini"));
}

TEST(SettingsFile, WriteAndReadBackThroughTheFile) {
  kabtest::TempDir dir;
  const fs::path file = dir / "sub" / "kab.ini";
  ReaderSettings s;
  s.height = 420;
  s.mid = false;
  ASSERT_TRUE(kab::reader::settings::WriteSettings(file, s));
  EXPECT_EQ(kab::reader::settings::ReadSettings(file), s);
  EXPECT_EQ(kab::reader::settings::ReadSettings(dir / "none.ini"), ReaderSettings{});
  // No temporary file is left beside it.
  std::vector<fs::path> entries(fs::directory_iterator(dir / "sub"), fs::directory_iterator{});
  EXPECT_EQ(entries, std::vector<fs::path>{file});
}

// Whatever already stands under the name "kab.ini.tmp" is not the writer's: it is neither written
// through nor renamed over kab.ini.
TEST(SettingsFile, WriteLeavesAnEntryNamedLikeATemporaryAlone) {
  for (bool symlink : {false, true}) {
    SCOPED_TRACE(symlink ? "symbolic link" : "regular file");
    kabtest::TempDir dir;
    const fs::path file = dir / "kab.ini";
    const fs::path odd = dir / "kab.ini.tmp";
    kabtest::WriteFile(dir / "mine.txt", "mine\n");
    if (symlink) fs::create_symlink("mine.txt", odd);
    else kabtest::WriteFile(odd, "mine\n");
    ASSERT_TRUE(kab::reader::settings::WriteSettings(file, ReaderSettings{}));
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(kabtest::ReadFile(file), kFreshFile);
    EXPECT_EQ(fs::is_symlink(odd), symlink);
    EXPECT_EQ(kabtest::ReadFile(odd), "mine\n");
    EXPECT_EQ(kabtest::ReadFile(dir / "mine.txt"), "mine\n");
  }
}

// The write replaces the name kab.ini itself: a link standing there is replaced by the new file,
// and the file it pointed to is not written.
TEST(SettingsFile, WriteReplacesALinkNamedKabIniAndLeavesItsTargetAlone) {
  kabtest::TempDir dir;
  const fs::path file = dir / "kab.ini";
  kabtest::WriteFile(dir / "mine.txt", "mine\n");
  fs::create_symlink("mine.txt", file);
  ASSERT_TRUE(kab::reader::settings::WriteSettings(file, ReaderSettings{}));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(kabtest::ReadFile(dir / "mine.txt"), "mine\n");
}

}  // namespace

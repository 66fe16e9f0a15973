// dos_path: DOS names of a novel's records on this file system. The backslash byte inside CP932
// characters, case-insensitive matching as bytes and as UTF-8, the stable choice among several
// matches, misses, and where a new file is written.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace kab::platform {
namespace {

using kabtest::Sjis;

TEST(DosToSlashes, BackslashBytesInsideDoubleByteCharactersStay) {
  struct Case {
    Bytes name, expected;
  };
  const std::vector<Case> cases = {
      {"a\\b\\\\c\\", "a/b//c/"},
      {Sjis("表\\x"), "\x95\x5C/x"},                 // 表 is 0x95 0x5C
      {Sjis("ソフト\\表示.bmp"), "\x83\x5C\x83t\x83g/\x95\x5C\x8E\xA6.bmp"},
      {"\xB1\\x", "\xB1/x"},                          // half-width katakana is one byte
      {"\xE0\\\\", "\xE0\\/"},                        // 0xE0 leads; the next backslash is free
      {"\xFC\\", "\xFC\\"},
      {"\x80\\\xA0\\\xFD\\", "\x80/\xA0/\xFD/"},      // no lead bytes
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosToSlashes(c.name), c.expected);
  }
}

class DosTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "Sound");
    kabtest::WriteFile(tmp_ / "Sound" / "Chime.WAV", "w");
    fs::create_directories(tmp_ / "音楽");  // UTF-8 on disk
    kabtest::WriteFile(tmp_ / "音楽" / "Theme.mid", "m");
    fs::create_directories(tmp_ / fs::path("\x95\x5C"));  // 表 in CP932 on disk
    kabtest::WriteFile(tmp_ / fs::path("\x95\x5C") / "a.txt", "a");
    kabtest::WriteFile(tmp_ / fs::path("\x83\x41" "b"), "k");  // "アb" in CP932
    fs::create_directories(tmp_ / "case");
    for (const char* name : {"File.txt", "file.txt", "FILE.TXT"})
      kabtest::WriteFile(tmp_ / "case" / name, name);
    fs::create_directories(tmp_ / "Pictures");
  }
  Bytes Root() const { return tmp_.path().string(); }
  kabtest::TempDir tmp_;
};

TEST_F(DosTree, ResolvesEachPartAsWrittenThenIgnoringCaseThenInUtf8) {
  struct Case {
    Bytes name;
    std::optional<Bytes> expected;  // relative to the tree
  };
  const std::vector<Case> cases = {
      {"Sound\\Chime.WAV", "Sound/Chime.WAV"},
      {"SOUND\\chime.wav", "Sound/Chime.WAV"},
      {"sound/CHIME.wav", "Sound/Chime.WAV"},
      {Sjis("音楽\\THEME.MID"), "音楽/Theme.mid"},
      {Sjis("表\\A.TXT"), "\x95\x5C/a.txt"},
      {"\x83\x41" "B", "\x83\x41" "b"},  // the letter after a double-byte character folds
      {"\x83\x61" "b", std::nullopt},    // but a second byte 'a' is another character than 'A'
      {"case\\File.txt", "case/File.txt"},  // the exact name beats the others
      {"case\\file.TXT", "case/FILE.TXT"},  // the smallest of the case-insensitive matches
      {"pictures", "Pictures"},             // directories count as entries
      {"sound\\.\\\\CHIME.wav", "Sound/.//Chime.WAV"},
      {"sound\\..\\SOUND\\chime.wav", "Sound/../Sound/Chime.WAV"},
      {"sound\\", "Sound/"},
      {"sound\\missing.wav", std::nullopt},
      {"nowhere\\chime.wav", std::nullopt},
      {"sound\\chime.wav\\x", std::nullopt},
      {Sjis("音\\THEME.MID"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<fs::path> got = ResolveDosPath(Root() + "\\" + c.name);
    if (!c.expected) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->string(), Root() + "/" + *c.expected);
    }
  }
  EXPECT_EQ(ResolveDosPath(""), std::nullopt);
}

TEST_F(DosTree, RelativeNamesStartAtTheCurrentDirectory) {
  kabtest::InDirectory here(tmp_.path());
  EXPECT_EQ(ResolveDosPath("SOUND\\chime.wav"), fs::path("Sound/Chime.WAV"));
  EXPECT_EQ(ResolveDosPath(".\\sound"), fs::path("./Sound"));
  EXPECT_EQ(FindExistingFile("case\\FILE.txt"), fs::path("case/FILE.TXT"));
  EXPECT_EQ(PathForWriting("sound\\new.d01"), fs::path("Sound/new.d01"));
}

TEST_F(DosTree, FindExistingFileCountsOnlyRegularFiles) {
  EXPECT_EQ(FindExistingFile(Root() + "\\sound\\chime.wav"), fs::path(Root() + "/Sound/Chime.WAV"));
  EXPECT_EQ(FindExistingFile(Root() + "/Sound/Chime.WAV"), fs::path(Root() + "/Sound/Chime.WAV"));
  EXPECT_EQ(FindExistingFile(Root() + "\\Pictures"), std::nullopt);
  EXPECT_EQ(FindExistingFile(Root() + "\\PICTURES"), std::nullopt);
  EXPECT_EQ(FindExistingFile(Root() + "\\sound\\missing.wav"), std::nullopt);

  fs::create_symlink(tmp_ / "Sound" / "Chime.WAV", tmp_ / "Link.wav");
  fs::create_symlink(tmp_ / "gone", tmp_ / "Dangling.wav");
  EXPECT_EQ(FindExistingFile(Root() + "\\link.WAV"), fs::path(Root() + "/Link.wav"));
  EXPECT_EQ(FindExistingFile(Root() + "\\Dangling.wav"), std::nullopt);
  EXPECT_EQ(FindExistingFile(Root() + "\\DANGLING.wav"), std::nullopt);
}

TEST_F(DosTree, KeptListingsReadEachDirectoryOnceUntilForgotten) {
  DirectoryListings listings;
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(FindExistingFile(Root() + "\\sound\\missing" + std::to_string(i) + ".wav", &listings), std::nullopt);
  EXPECT_EQ(FindExistingFile(Root() + "\\sound\\CHIME.wav", &listings), fs::path(Root() + "/Sound/Chime.WAV"));
  EXPECT_EQ(FindExistingFile(Root() + "\\SOUND\\chime.wav", &listings), fs::path(Root() + "/Sound/Chime.WAV"));
  // The tree's root, where "SOUND" missed, and Sound itself.
  EXPECT_EQ(listings.scans(), 2);

  // A kept listing does not see a file that came later; a forgotten one does.
  kabtest::WriteFile(tmp_ / "Sound" / "Late.wav", "l");
  EXPECT_EQ(FindExistingFile(Root() + "\\sound\\LATE.WAV", &listings), std::nullopt);
  listings.Forget();
  EXPECT_EQ(FindExistingFile(Root() + "\\sound\\LATE.WAV", &listings), fs::path(Root() + "/Sound/Late.wav"));
  EXPECT_EQ(listings.scans(), 4);
}

TEST_F(DosTree, PathForWritingKeepsAnExistingFileAndResolvesTheDirectoryOfANewOne) {
  struct Case {
    Bytes name, expected;
  };
  const std::vector<Case> cases = {
      {"SOUND\\chime.WAV", "Sound/Chime.WAV"},
      {"SOUND\\New.D01", "Sound/New.D01"},
      {Sjis("音楽\\新.KA$"), "音楽/" + Sjis("新") + ".KA$"},
      {Sjis("表\\NEW.D02"), "\x95\x5C/NEW.D02"},
      {"nowhere\\New.D01", "nowhere/New.D01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathForWriting(Root() + "\\" + c.name).string(), Root() + "/" + c.expected);
  }
  kabtest::InDirectory here(tmp_.path());
  EXPECT_EQ(PathForWriting("New.D01"), fs::path("New.D01"));
}

}  // namespace
}  // namespace kab::platform

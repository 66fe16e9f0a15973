// The web reader's file set finds what a record's DOS name stands for by the desktop's rules.
#include <gtest/gtest.h>

#include "fronts/web/file_set.h"

namespace kab::web {
namespace {

// Some names differ only in case, so a lookup that folds too early, or picks the wrong one of two
// folded matches, gives a visibly different path.
FileSet Novel() {
  FileSet files("/novel/");
  for (const char* path : {"/novel/sample.kab", "/novel/Sample.KAJ", "/novel/BGM/Theme.MID", "/novel/bgm/theme.mid",
                           "/novel/音/鐘.wav", "/novel/pic/a.bmp", "/novel/pic/A.BMP"})
    files.Add(path);
  return files;
}

TEST(WebFileSet, FindsNamesAsTheDesktopDoes) {
  const FileSet files = Novel();
  // Matching goes part by part from the left. "Bgm" has no exact match, so "BGM" wins over "bgm"
  // because 'B' (0x42) sorts before 'b' (0x62); theme.mid is then sought only there, although bgm
  // holds it exactly.
  const struct { const char* name; const char* dos_name; std::optional<Bytes> found; } kCases[] = {
      {"as written", "/novel/sample.kab", "/novel/sample.kab"},
      {"another case", "/novel/SAMPLE.kaj", "/novel/Sample.KAJ"},
      {"backslashes", "\\novel\\pic\\a.bmp", "/novel/pic/a.bmp"},
      {"an exact part beats a folded one", "/novel/bgm/THEME.MID", "/novel/bgm/theme.mid"},
      {"of folded matches the smallest name", "/novel/Bgm/theme.mid", "/novel/BGM/Theme.MID"},
      {"CP932 parts through UTF-8", "/novel/\x89\xB9/\x8F\xE0.WAV", "/novel/音/鐘.wav"},
      {"relative to the novel", "pic\\A.BMP", "/novel/pic/A.BMP"},
      {"dot-dot walked", "/novel/pic/../sample.kab", "/novel/sample.kab"},
      {"a directory is no file", "/novel/pic", std::nullopt},
      {"a missing part", "/novel/nothing/a.bmp", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files.FindFile(c.dos_name), c.found);
  }
  // Resolve accepts a directory, which FindFile refuses above.
  EXPECT_EQ(files.Resolve("/novel/PIC"), "/novel/pic");
}

// A second byte 0x5C ("表" is 0x95 0x5C) is no separator, and a second byte that looks like a
// letter must match exactly.
TEST(WebFileSet, KeepsTheSecondBytesOfDoubleByteCharacters) {
  FileSet files("/");
  files.Add("/d/\x95\x5C.txt");
  files.Add("/d/\x83\x61");
  EXPECT_EQ(DosToSlashes("\\d\\\x95\x5C.txt"), "/d/\x95\x5C.txt");
  EXPECT_EQ(files.FindFile("\\d\\\x95\x5C.TXT"), "/d/\x95\x5C.txt");
  // 0x41 and 0x61 are 'A' and 'a' as single bytes; folding them after the lead byte 0x83 would
  // confuse two different characters.
  EXPECT_EQ(files.FindFile("/d/\x83\x41"), std::nullopt);
}

TEST(WebFileSet, WritesBesideWhatExistsOrAsGiven) {
  const FileSet files = Novel();
  // An existing file keeps its stored spelling, so a save replaces it instead of adding a second
  // file that differs in case.
  EXPECT_EQ(files.PathForWriting("/novel/SAMPLE.KAJ"), "/novel/Sample.KAJ");
  EXPECT_EQ(files.PathForWriting("/novel/sample.D01"), "/novel/sample.D01");
  // Only the directory exists: its stored spelling is joined to the new file name as given.
  EXPECT_EQ(files.PathForWriting("/NOVEL/PIC/new.D02"), "/novel/pic/new.D02");
  EXPECT_EQ(files.PathForWriting("/gone/x.D01"), "/gone/x.D01");
}

}  // namespace
}  // namespace kab::web

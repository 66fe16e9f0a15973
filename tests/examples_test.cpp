// The bundled sample novel and the media generator: the media files must be well-formed enough
// for any player, and the sample must compile cleanly while still showing every statement form.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using kabtest::Program;
using kabtest::ReadFile;
using kabtest::RunOptions;
using kabtest::Sjis;
using kabtest::TempDir;
namespace fs = std::filesystem;

// Combines two bytes low first. The uint8_t casts keep a char such as 0xFF from sign-extending
// over the higher bits, and at() throws past the end, so a truncated file fails the test instead
// of giving a random value. Bytes 22 56 (hex) give 0x5622, which is 22050.
uint32_t Le16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b.at(at))) | uint32_t(uint8_t(b.at(at + 1))) << 8;
}
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
uint32_t Be16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b.at(at))) << 8 | uint32_t(uint8_t(b.at(at + 1)));
}
// The high half comes first here, as MIDI files store it: 00 00 00 06 reads as 6.
uint32_t Be32(const std::string& b, size_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

RunOptions CleanEnvironment(const fs::path& cwd = {}) {
  RunOptions options;
  options.cwd = cwd;
  options.env = {{"KAB_CONSOLE_ENCODING", std::nullopt}, {"KAB_DEFAULT_KEY", std::nullopt}};
  return options;
}

// Returns void because ASSERT_EQ needs that. A failed run leaves only this helper; the calling
// test carries on.
void MakeMedia(const fs::path& dir) {
  kabtest::RunResult r = kabtest::Run(Program("kab-make-media"), {dir.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST(MakeMedia, ChimeIsShortMonoPcm) {
  TempDir dir;
  MakeMedia(dir.path());
  const std::string wav = ReadFile(dir / "chime.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own tag and size field, eight bytes together.
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(wav.substr(12, 4), "fmt ");
  EXPECT_EQ(Le32(wav, 16), 16u);
  EXPECT_EQ(Le16(wav, 20), 1u);       // PCM
  EXPECT_EQ(Le16(wav, 22), 1u);       // mono
  EXPECT_EQ(Le32(wav, 24), 22050u);   // sample rate
  // 22050 samples of two bytes each; the upper bound on the data size below rests on this rate.
  EXPECT_EQ(Le32(wav, 28), 44100u);   // bytes a second
  EXPECT_EQ(Le16(wav, 32), 2u);       // block align
  EXPECT_EQ(Le16(wav, 34), 16u);      // bits
  EXPECT_EQ(wav.substr(36, 4), "data");
  const uint32_t data = Le32(wav, 40);
  // 44 is the RIFF header (12), the fmt chunk (8 + 16) and the data chunk's tag and size (8).
  EXPECT_EQ(data, wav.size() - 44);
  EXPECT_GT(data, 0u);
  EXPECT_LT(data, 44100u) << "the chime should last under a second";

  // Not silence: some sample reaches a clearly audible level.
  uint32_t loudest = 0;
  for (size_t at = 44; at + 1 < wav.size(); at += 2) {
    // The cast restores the sign: 0xFFFE reads as 65534 and becomes -2.
    auto s = int16_t(Le16(wav, at));
    // The negation is done in int, so even -32768 has a magnitude, 32768.
    loudest = std::max<uint32_t>(loudest, uint32_t(s < 0 ? -s : s));
  }
  EXPECT_GT(loudest, 8000u);
}

// Walks every event of the one track, so a wrong length or a bad variable-length delta shows up
// as a track that does not end exactly with its end-of-track event.
TEST(MakeMedia, ThemeIsStandardMidiFile) {
  TempDir dir;
  MakeMedia(dir.path());
  const std::string mid = ReadFile(dir / "theme.mid");
  ASSERT_GE(mid.size(), 14u + 8u);
  EXPECT_EQ(mid.substr(0, 4), "MThd");
  EXPECT_EQ(Be32(mid, 4), 6u);
  const uint32_t format = Be16(mid, 8);
  EXPECT_TRUE(format == 0 || format == 1);
  const uint32_t tracks = Be16(mid, 10);
  EXPECT_GE(tracks, 1u);
  EXPECT_GT(Be16(mid, 12), 0u);
  EXPECT_EQ(Be16(mid, 12) & 0x8000, 0u) << "ticks per quarter, not SMPTE";

  // The first track follows the header chunk: tag (4), length (4) and six bytes of data.
  size_t at = 14;
  int note_ons = 0;
  uint32_t last_tick = 0;
  for (uint32_t t = 0; t < tracks; ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    ASSERT_LE(at + 8, mid.size());
    EXPECT_EQ(mid.substr(at, 4), "MTrk");
    // A chunk's length counts only what follows its eight-byte tag and length.
    const size_t end = at + 8 + Be32(mid, at + 4);
    ASSERT_LE(end, mid.size());
    // The explicit length 3 keeps the final zero byte, which would otherwise end the string early.
    EXPECT_EQ(mid.substr(end - 3, 3), std::string("\xFF\x2F\x00", 3));
    size_t p = at + 8;
    uint32_t tick = 0;
    uint8_t status = 0;
    bool ended = false;
    while (p < end && !ended) {
      uint32_t delta = 0;
      // Each byte adds seven bits, high ones first, and a clear top bit marks the last. Bytes 81
      // 48 (hex) give 1 << 7 | 0x48, which is 200 ticks.
      for (int i = 0;; ++i) {
        ASSERT_LT(i, 4) << "delta longer than four bytes";
        auto byte = uint8_t(mid.at(p++));
        delta = delta << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) break;
      }
      tick += delta;
      auto first = uint8_t(mid.at(p));
      // A byte without the top bit is already data and belongs to the previous status (running
      // status), so p must stay on it.
      if (first & 0x80) {
        status = first;
        ++p;
      }
      ASSERT_NE(status, 0) << "running status before any status byte";
      if (status == 0xFF) {
        auto type = uint8_t(mid.at(p));
        auto length = uint8_t(mid.at(p + 1));  // the generator's meta events are all short
        ended = type == 0x2F;
        // Skips the type byte, the length byte and the data they announce.
        p += 2 + length;
      } else {
        ASSERT_NE(status & 0xF0, 0xF0) << "unexpected system event";
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const bool one_byte = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
        // A note-on with velocity 0 is a note-off by convention, so it is not counted.
        if ((status & 0xF0) == 0x90 && uint8_t(mid.at(p + 1)) != 0) ++note_ons;
        p += one_byte ? 1 : 2;
      }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(p, end) << "end-of-track must be the track's last event";
    // Ticks start from zero in each track, so the piece is as long as its longest track.
    last_tick = std::max(last_tick, tick);
    at = end;
  }
  EXPECT_EQ(at, mid.size());
  EXPECT_GE(note_ons, 16) << "a melody, not a single note";
  const uint32_t quarter = Be16(mid, 12);
  // With 480 ticks a quarter, the accepted range is 13440 to 23040 ticks, or seven to twelve bars.
  EXPECT_GE(last_tick, 7 * 4 * quarter) << "about eight bars of 4/4";
  EXPECT_LE(last_tick, 12 * 4 * quarter);
}

TEST(MakeMedia, PictureIsUncompressedTwentyFourBitBitmap) {
  TempDir dir;
  MakeMedia(dir.path());
  const std::string bmp = ReadFile(dir / "picture.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(Le32(bmp, 2), bmp.size());
  const uint32_t offset = Le32(bmp, 10);
  EXPECT_EQ(Le32(bmp, 14), 40u);
  const uint32_t width = Le32(bmp, 18);
  // Read as signed because a negative height is legal and means the rows are stored top down.
  const auto height = int32_t(Le32(bmp, 22));
  EXPECT_GT(width, 0u);
  EXPECT_NE(height, 0);
  EXPECT_LE(width, 640u);
  EXPECT_EQ(Le16(bmp, 26), 1u);   // planes
  EXPECT_EQ(Le16(bmp, 28), 24u);  // bits per pixel
  EXPECT_EQ(Le32(bmp, 30), 0u);   // no compression
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes (15 + 3) /
  // 4 * 4 = 16.
  const uint32_t row = (width * 3 + 3) / 4 * 4;
  const uint32_t rows = uint32_t(height < 0 ? -height : height);
  const uint32_t image = Le32(bmp, 34);
  // An uncompressed bitmap may leave its image size as 0.
  EXPECT_TRUE(image == 0 || image == row * rows);
  // Fatal, because the loop below indexes the pixels by these numbers.
  ASSERT_EQ(offset + row * rows, bmp.size());

  // A drawn scene, not a flat fill: sky, sun and hills give many colours.
  std::set<uint32_t> colours;
  // The three bytes of a pixel are packed into one key. Their order does not matter, since only
  // distinct values are counted, and x stops at width, so padding never counts as a colour.
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x)
      colours.insert(Le16(bmp, offset + y * row + x * 3) << 8 | uint8_t(bmp[offset + y * row + x * 3 + 2]));
  EXPECT_GT(colours.size(), 20u);
}

TEST(MakeMedia, OutputIsDeterministic) {
  TempDir a, b;
  MakeMedia(a.path());
  MakeMedia(b.path());
  for (const char* name : {"chime.wav", "theme.mid", "picture.bmp"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(a / name), ReadFile(b / name));
  }
}

const fs::path kSampleDir = kabtest::SourceDir() / "examples" / "sample";

TEST(SampleNovel, CompilesWithoutErrorsOrMismatches) {
  TempDir dir;
  // The compiler's output lands beside its source, so the novel is compiled in a scratch copy and
  // the source tree stays untouched.
  for (const auto& entry : fs::directory_iterator(kSampleDir))
    fs::copy_file(entry.path(), dir / entry.path().filename().string());
  MakeMedia(dir.path());

  kabtest::RunResult r = kabtest::Run(Program("KABMAKER"), {"sample.txt"}, CleanEnvironment(dir.path()));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::vector<std::string> lines = kabtest::SplitLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), Sjis("正常に終了しました。"));

  // The only warnings the sample may draw are those for its sound, picture and program lines.
  const std::string warning = Sjis("警告 : ");
  // This begins with the general warning prefix, so a line matching only the shorter one is an
  // unexpected warning.
  const std::string command_warning = Sjis("警告 : \">\" が使用されています。 -- 第");
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("output line " + std::to_string(i + 1));
    const std::string& line = lines[i];
    // rfind with position 0 looks only at the start of the line, which makes it a prefix test.
    EXPECT_EQ(line.rfind(Sjis("*** 第"), 0), std::string::npos) << "error report";
    EXPECT_EQ(line.find(Sjis("ジャンプ先不整合")), std::string::npos);
    if (line.rfind(warning, 0) == 0) {
      EXPECT_EQ(line.rfind(command_warning, 0), 0u);
    }
  }

  for (const char* ext : {".kab", ".kaj", ".D01", ".D02", ".D03", ".D04"}) {
    SCOPED_TRACE(ext);
    const fs::path out = dir / (std::string("sample") + ext);
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_GT(fs::file_size(out), 0u);
  }
}

// The sample is the authors' reference: it keeps its Shift-JIS, CR LF form and keeps using every
// kind of statement, so an edit that drops one is noticed.
TEST(SampleNovel, ShowsEveryStatementForm) {
  const std::string source = ReadFile(kSampleDir / "sample.txt");
  ASSERT_FALSE(source.empty());
  for (size_t at = source.find('\n'); at != std::string::npos; at = source.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && source[at - 1] == '\r') << "LF without CR at byte " << at;
  // The last line must be terminated too, which the loop above cannot tell.
  ASSERT_EQ(source.substr(source.size() - 2), "\r\n");
  const std::vector<std::string> lines = kabtest::SplitLines(source);

  struct Form { const char* what; const char* pattern; };
  // Patterns must match a whole line. In the condition forms, (...)* steps over earlier terms
  // three characters at a time, so "?001NOT002,P1" matches the NOT form after one step.
  const Form kForms[] = {
      {"title", "TITLE=.+"},
      {"version", "VERSION=[0-9]+\\.[0-9]+"},
      {"string variable", "%[1-9]=[^,]+,.*"},
      {"comment", ";.*"},
      {"block", "#[A-Za-z0-9]{1,8}"},
      {"flag list with NOT", "!([0-9]{3}|NOT)*NOT[0-9]{3}([0-9]{3}|NOT)*"},
      {"flag copy", "!\\+[0-9]{3}=[0-9]{3}"},
      {"flag copy negated", "!-[0-9]{3}=[0-9]{3}"},
      {"flag join or", "![0-9]{3}\\+[0-9]{3}=[0-9]{3}"},
      {"flag join and", "![0-9]{3}\\*[0-9]{3}=[0-9]{3}"},
      {"counter up", "![A-Z]\\+"},
      {"counter down", "![A-Z]-"},
      {"counter set", "![A-Z][0-9@]"},
      {"counter copy", "![A-Z][A-Z]"},
      {"condition NOT", "\\?(...)*NOT.*"},
      {"counter below", "\\?(...)*[A-Z]<[A-Z].*"},
      {"counter equal", "\\?(...)*[A-Z]=[A-Z].*"},
      {"counter above", "\\?(...)*[A-Z]>[A-Z].*"},
      {"counter match", "\\?(...)*[A-Z]:[A-Z].*"},
      {"conditional jump", "\\?[^,]+,[A-Za-z0-9]{1,8}"},
      {"?END", "\\?END"},
      {"no-wait", "@NOWAIT"},
      {"background colour", ">COL=[0-9]{1,2}"},
      {"text colour", ">FCL=[0-9]{1,2}"},
      {"sound", ">WAV=chime\\.wav"},
      {"music", ">BGM=theme\\.mid"},
      {"picture", ">BMP=picture\\.bmp"},
      {"program", ">sh %P%write_note\\.sh"},
      {"end", "/"},
      {"empty line", ""},
  };
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.what);
    const std::regex re(form.pattern);
    bool found = false;
    for (const std::string& line : lines) found = found || std::regex_match(line, re);
    EXPECT_TRUE(found);
  }
  // A first byte of 0x81 or more is taken as Shift-JIS body text. That rules out the definition
  // line "%1=...", which contains the same two characters, and an empty line counts as 0.
  const std::string string_reference = "%1";
  bool body_reference = false;
  for (const std::string& line : lines)
    body_reference = body_reference || (uint8_t(line.empty() ? 0 : line[0]) >= 0x81 &&
                                        line.find(string_reference) != std::string::npos);
  EXPECT_TRUE(body_reference) << "body text that uses %1";
  EXPECT_TRUE(fs::is_regular_file(kSampleDir / "write_note.sh"));
}

}  // namespace

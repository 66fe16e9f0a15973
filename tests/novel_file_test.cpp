// novel_file: reading and writing the record file's framing, the variable section of KABALTER,
// the version text of KABVER and the password record of KABPASS.
#include "file_io/file_io.h"
#include "formats/novel_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "test_support.h"

namespace kab {
namespace {

using namespace std::string_literals;
using kabtest::Sjis;

// Pins the library's output to bytes and texts written out by hand, so reader and writer cannot
// drift together unnoticed. Failure checks mostly go through DamageOf, which runs a callable,
// catches FormatError and hands back its damage code. If nothing is thrown it records a test
// failure and returns kTrailingData, a code no test here expects, so the caller's comparison fails
// as well. Tests that write a file close it first and then compare its raw bytes.
Damage DamageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FormatError& e) {
    return e.damage();
  }
  ADD_FAILURE() << "no FormatError";
  return Damage::kTrailingData;
}

TEST(NovelFileTest, RecordReaderReadsHandWrittenRecords) {
  std::string long_text(255, 'x');
  // The literals are split because a hex escape swallows following hex digits: "\x03abc" would be
  // one escape. The s suffix keeps the embedded zero byte, which is the length of an empty record.
  std::string file = "\x03" "abc" "\0" "\x01;" "\x04"s + Sjis("物語") + "\xFF"s + long_text;
  RecordReader reader(file);
  EXPECT_EQ(reader.size(), int64_t(file.size()));
  EXPECT_EQ(reader.ReadRecord(), "abc");
  EXPECT_EQ(reader.Tell(), 4);
  EXPECT_EQ(reader.ReadRecord(), "");
  EXPECT_EQ(reader.Tell(), 5);
  EXPECT_EQ(reader.ReadRecord(), ";");
  EXPECT_EQ(reader.ReadRecord(), Sjis("物語"));
  // 255 is the largest length one byte can hold; read as a signed char, \xFF would be -1.
  EXPECT_EQ(reader.ReadRecord(), long_text);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(DamageOf([&] { reader.ReadRecord(); }), Damage::kRecordPastEnd);
}

TEST(NovelFileTest, EveryTruncationOfARecordFileEndsInRecordPastEnd) {
  const std::vector<std::string> records = {"abc", "", ";x", Sjis("テスト"), std::string(255, 'y'), "/"};
  std::string file;
  // Offset 0 counts as a boundary, since an empty file is a whole file of no records. The others
  // come to 4, 5, 8, 15, 271 and 273.
  std::vector<size_t> boundaries = {0};
  for (const std::string& r : records) {
    file += char(r.size());
    file += r;
    boundaries.push_back(file.size());
  }
  for (size_t n = 0; n <= file.size(); ++n) {
    SCOPED_TRACE(n);
    RecordReader reader(BytesView(file).substr(0, n));
    std::vector<std::string> read;
    bool failed = false;
    try {
      while (!reader.AtEnd()) read.emplace_back(reader.ReadRecord());
    } catch (const FormatError& e) {
      EXPECT_EQ(e.damage(), Damage::kRecordPastEnd);
      failed = true;
    }
    // Only a cut inside a record may fail. At n = 7 the third record promises two bytes and has
    // one, so two records are read before the throw; at n = 5 the loop simply ends.
    bool at_boundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
    EXPECT_EQ(failed, !at_boundary);
    // Has to stop the test before the next line, where an iterator past the end of records would
    // be undefined.
    ASSERT_LE(read.size(), records.size());
    EXPECT_EQ(read, std::vector<std::string>(records.begin(), records.begin() + long(read.size())));
  }
}

TEST(NovelFileTest, SeekOutsideTheFileThrowsOffsetOutOfRange) {
  std::string file = "\x03" "abc" "\0"s;
  RecordReader reader(file);
  reader.Seek(4);
  EXPECT_EQ(reader.ReadRecord(), "");
  reader.Seek(0);
  EXPECT_EQ(reader.ReadRecord(), "abc");
  // The end itself is a position (a block may start where the file ends); reading there fails.
  reader.Seek(5);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(DamageOf([&] { reader.ReadRecord(); }), Damage::kRecordPastEnd);
  for (int64_t offset : {int64_t(6), int64_t(-1), int64_t(INT32_MAX), int64_t(INT32_MIN)}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(DamageOf([&] { reader.Seek(offset); }), Damage::kOffsetOutOfRange);
  }
  // An empty file has exactly one valid position, 0, and it is also the end.
  RecordReader empty("");
  empty.Seek(0);
  EXPECT_EQ(DamageOf([&] { empty.ReadRecord(); }), Damage::kRecordPastEnd);
  EXPECT_EQ(DamageOf([&] { empty.Seek(1); }), Damage::kOffsetOutOfRange);
}

TEST(NovelFileTest, RecordWriterAppendsLengthAndBytes) {
  EXPECT_EQ(EncodeRecord(""), "\0"s);
  EXPECT_EQ(EncodeRecord("abc"), "\x03" "abc");
  EXPECT_EQ(EncodeRecord(std::string(255, 'z')), "\xFF"s + std::string(255, 'z'));

  kabtest::TempDir dir;
  fs::path path = dir / "n.kab";
  {
    OutputFile file(path);
    RecordWriter writer(file);
    EXPECT_EQ(writer.Offset(), 0);
    writer.WriteRecord("abc");
    EXPECT_EQ(writer.Offset(), 4);
    writer.WriteRecord("");
    EXPECT_EQ(writer.Offset(), 5);
    writer.WriteRecord(std::string(255, 'z'));
    // 5 + 1 length byte + 255 bytes of text.
    EXPECT_EQ(writer.Offset(), 261);
    file.Close();
  }
  EXPECT_EQ(kabtest::ReadFile(path), "\x03" "abc" "\0\xFF"s + std::string(255, 'z'));
}

TEST(NovelFileTest, VariableSectionRoundTrip) {
  VariableSection section;
  section.prompts.fill("????");
  section.values.fill("????");
  section.prompts[0] = Sjis("名前は？");
  section.values[0] = "";
  section.prompts[1] = ";comment";
  section.values[1] = "0123456789ABCDEFGHIJ";  // 20 bytes: readers keep 16
  section.title = Sjis("テスト物語");

  // \x14 is 20: the writer stores the long value whole, and the cut to 16 happens on reading.
  std::string expected = "\x08"s + Sjis("名前は？") + "\0"s + "\x08;comment" + "\x14" "0123456789ABCDEFGHIJ";
  // Pairs are counted from 1 here and from 0 in the arrays, so the two above and these seven make
  // nine pairs, each prompt directly followed by its value. The title comes last, as the 19th
  // record.
  for (int n = 3; n <= 9; ++n) expected += "\x04????\x04????";
  expected += "\x0A"s + Sjis("テスト物語");

  kabtest::TempDir dir;
  fs::path path = dir / "n.kab";
  {
    OutputFile file(path);
    RecordWriter writer(file);
    WriteVariableSection(writer, section);
    file.Close();
  }
  std::string file = kabtest::ReadFile(path);
  ASSERT_EQ(file, expected);

  RecordReader reader(file);
  VariableSection read = ReadVariableSection(reader);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(read.prompts, section.prompts);
  EXPECT_EQ(read.values[0], "");
  // The reader still has to step over all 20 stored bytes; stopping after 16 would take "GHIJ" for
  // the next record, and the checks of the later values and the title would fail.
  EXPECT_EQ(read.values[1], "0123456789ABCDEF");
  for (size_t n = 2; n < kVariableCount; ++n) EXPECT_EQ(read.values[n], "????");
  EXPECT_EQ(read.title, Sjis("テスト物語"));

  // A section cut anywhere is damage, never a short section.
  for (size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    RecordReader cut(BytesView(file).substr(0, n));
    EXPECT_EQ(DamageOf([&] { ReadVariableSection(cut); }), Damage::kRecordPastEnd);
  }
}

TEST(NovelFileTest, FormatVersionTable) {
  struct Case {
    int32_t value;
    std::optional<std::string> text;
  };
  // Below 10000 the value is hundreds, a point and the remainder without padding: 105 gives "1.5".
  // From 20000 on, 20000 is taken off and the remainder is padded to two digits: 20105 gives
  // "1.05". 10000 and -1 have no text.
  const Case cases[] = {
      {105, "1.5"},     {150, "1.50"},       {20105, "1.05"},       {20000, "0.00"},
      {0, "0.0"},       {9999, "99.99"},     {29909, "99.09"},      {1, "0.1"},
      {10000, std::nullopt}, {-1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatVersion(c.value), c.text);
  }
}

TEST(NovelFileTest, EncodePasswordGivesHandComputedBytes) {
  struct Case {
    std::string password;
    int key;
    std::string record;
  };
  // Byte i is ((i + K) mod P[i]) + 1; "abc" is 97 98 99, the second password 255 1 58.
  const Case cases[] = {
      {"abc", 4649, "\x5C\x2E\x63"},   // 4650%97=91, 4651%98=45, 4652%99=98
      {"abc", 256, "\x40\x3F\x3E"},    // 257%97=63, 258%98=62, 259%99=61
      {"abc", 32000, "\x59\x37\x1B"},  // 32001%97=88, 32002%98=54, 32003%99=26
      {"\xFF\x01\x3A", 4649, "\x3D\x01\x0D"},
      {"\xFF\x01\x3A", 256, "\x03\x01\x1C"},
      {"\xFF\x01\x3A", 32000, "\x7F\x01\x2E"},
      {"RZ", 4649, ";>"},  // 4650%82=58, 4651%90=61: the record starts with ";"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password + " " + std::to_string(c.key));
    // The \xFF rows need the password byte taken as 255: 4650 mod 255 is 60, hence \x3D. A byte of
    // 1 gives 1 under every key.
    EXPECT_EQ(EncodePassword(c.password, c.key), c.record);
    EXPECT_TRUE(PasswordMatches(c.record, c.password, c.key));
  }
}

TEST(NovelFileTest, EveryPasswordByteLiesBetweenOneAndThePasswordByte) {
  for (int key : {256, 4649, 32000}) {
    for (size_t position : {size_t(1), size_t(2), size_t(128), size_t(255)}) {
      // Starts at 1 because the password byte is the modulus, and a zero would divide by zero.
      for (int p = 1; p <= 255; ++p) {
        std::string password(position, 'a');
        password[position - 1] = char(p);
        std::string record = EncodePassword(password, key);
        ASSERT_EQ(record.size(), position);
        // Without the cast, bytes above 127 could turn negative where char is signed and fail the
        // lower bound.
        int b = static_cast<uint8_t>(record[position - 1]);
        ASSERT_GE(b, 1) << key << " " << position << " " << p;
        ASSERT_LE(b, p) << key << " " << position << " " << p;
      }
    }
  }
}

TEST(NovelFileTest, PasswordMatchesComparesLengthAndEveryByte) {
  const std::string record = "\x5C\x2E\x63";  // "abc" with key 4649
  EXPECT_TRUE(PasswordMatches(record, "abc", 4649));
  // One step in the key moves the first byte from \x5C to \x5D.
  EXPECT_FALSE(PasswordMatches(record, "abc", 4650));
  EXPECT_FALSE(PasswordMatches(record + "\x01", "abc", 4649));
  EXPECT_FALSE(PasswordMatches(record.substr(0, 2), "abc", 4649));
  // "ab" and "abcd" encode to the same leading bytes as "abc", so the length alone tells them
  // apart.
  EXPECT_FALSE(PasswordMatches(record, "ab", 4649));
  EXPECT_FALSE(PasswordMatches(record, "abcd", 4649));
  EXPECT_FALSE(PasswordMatches("\x5C\x2E\x62", "abc", 4649));
  EXPECT_FALSE(PasswordMatches("\x5D\x2E\x63", "abc", 4649));
  // Equal lengths and no differing byte, yet no match: the empty case needs its own refusal.
  EXPECT_FALSE(PasswordMatches("", "", 4649));
}

TEST(NovelFileTest, PasswordRecordStartingWithSemicolonIsReadLikeAnyOther) {
  std::string file = "\x01x" "\x02;>";  // a title record, then the password record
  RecordReader reader(file);
  EXPECT_EQ(reader.ReadRecord(), "x");
  BytesView stored = reader.ReadRecord();
  EXPECT_EQ(stored, ";>");
  EXPECT_TRUE(PasswordMatches(stored, "RZ", 4649));
  // "RY" shares the first byte and differs in the second: 4651 mod 89 is 23, giving 24 where the
  // record holds 62.
  EXPECT_FALSE(PasswordMatches(stored, "RY", 4649));
}

}  // namespace
}  // namespace kab

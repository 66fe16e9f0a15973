// block_index: the 13-byte entries as they stand in a .kaj file, the lookup rule, the reader's
// capacity, and damaged or truncated index files that must end in a clean FormatError.
#include "file_io/file_io.h"
#include "formats/block_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/novel_file.h"
#include "test_support.h"

namespace kab {
namespace {

using namespace std::string_literals;

// An entry is a length byte, eight name bytes padded with zeros, and the value as four
// little-endian bytes: 10000 is 0x2710 and is written 10 27 00 00. The s suffix on the literals
// keeps the NULs inside them. Some literals are split after the length byte because a following A
// or b would be read as another hex digit of the escape.
struct EntryCase {
  std::string name;
  int32_t value;
  std::string bytes;  // the 13 bytes of the entry
};

TEST(BlockIndexTest, EncodeIndexEntryWritesGoldenBytes) {
  const EntryCase cases[] = {
      {"MAIN", 0, "\x04MAIN\0\0\0\0"s "\0\0\0\0"s},
      {"ABCDEFGHIJ", 10000, "\x08" "ABCDEFGH" "\x10\x27\0\0"s},
      {"X", -1, "\x01X\0\0\0\0\0\0\0"s "\xFF\xFF\xFF\xFF"s},
      {"KABVER", 20105, "\x06KABVER\0\0"s "\x89\x4E\0\0"s},
      {"b", 0x12345678, "\x01" "b\0\0\0\0\0\0\0"s "\x78\x56\x34\x12"s},
      {"z", INT32_MIN, "\x01z\0\0\0\0\0\0\0"s "\0\0\0\x80"s},
      // A Shift-JIS name of four double-byte characters fills all 8 bytes.
      {"\x91\xE6\x88\xEA\x8F\xCD\x82\xA0", 7, "\x08\x91\xE6\x88\xEA\x8F\xCD\x82\xA0\x07\0\0\0"s},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the table itself first: a NUL miscounted in a literal would otherwise look like a
    // wrong encoding.
    ASSERT_EQ(c.bytes.size(), kIndexEntrySize);
    EXPECT_EQ(EncodeIndexEntry(c.name, c.value), c.bytes);
  }
}

TEST(BlockIndexTest, WriteIndexEntryAppendsEntriesAndLoadReadsThemBack) {
  kabtest::TempDir dir;
  fs::path path = dir / "novel.kaj";
  {
    OutputFile file(path);
    WriteIndexEntry(file, "START", 0);
    WriteIndexEntry(file, "LONGNAME99", 42);
    WriteIndexEntry(file, "KABVER", -1);
    file.Close();
  }
  EXPECT_EQ(kabtest::ReadFile(path), "\x05START\0\0\0"s "\0\0\0\0"s
                                     "\x08LONGNAME\x2A\0\0\0"s
                                     "\x06KABVER\0\0"s "\xFF\xFF\xFF\xFF"s);
  BlockIndex index = ParseBlockIndex(kabtest::ReadFile(path), kReaderIndexCapacity);
  BlockIndex expected = {{"START", 0}, {"LONGNAME", 42}, {"KABVER", -1}};
  EXPECT_EQ(index, expected);
}

TEST(BlockIndexTest, NameBytesAfterTheLengthAreIgnored) {
  std::string file = "\x02" "ABxyzxyz" "\x05\0\0\0"s "\0" "JUNKJUNK" "\x09\0\0\0"s;
  BlockIndex index = ParseBlockIndex(file, kReaderIndexCapacity);
  BlockIndex expected = {{"AB", 5}, {"", 9}};
  EXPECT_EQ(index, expected);
  EXPECT_EQ(FindBlock(index, "AB"), 5);
  EXPECT_EQ(FindBlock(index, "ABx"), -1);
}

TEST(BlockIndexTest, FindBlockTakesTheFirstEntryWhoseNameMatchesAfterCutting) {
  BlockIndex index = {{"START", 0}, {"ABCDEFGH", 10}, {"Start", 20}, {"DUP", 30}, {"DUP", 40}};
  struct Case {
    std::string name;
    int32_t value;
  };
  const Case cases[] = {
      {"START", 0},
      {"ABCDEFGHIJ", 10},  // ten bytes find the entry named by the first eight
      {"ABCDEFGH", 10},
      {"ABCDEFG", -1},
      {"Start", 20},  // letter case counts
      {"start", -1},
      {"DUP", 30},  // the first of two equal names wins
      {"START ", -1},  // nothing is trimmed
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindBlock(index, c.name), c.value);
  }
  BlockIndex empty;
  EXPECT_EQ(FindBlock(empty, "START"), -1);
  EXPECT_EQ(FindBlock(empty, ""), -1);
}

// The lookup table grows as entries arrive; names repeat across its growth, so a rebuild that put a
// later duplicate first, or a copy whose table pointed into the original, would show here.
TEST(BlockIndexTest, FindBlockKeepsTheFirstOfEqualNamesHoweverTheIndexIsBuilt) {
  const int distinct = 300;
  std::vector<IndexEntry> entries;
  for (int i = 0; i < 1000; ++i) entries.push_back({"N" + std::to_string(i % distinct), i});
  std::string file;
  for (const IndexEntry& e : entries) file += EncodeIndexEntry(e.name, e.value);

  auto one_by_one = [&] {
    BlockIndex index;
    for (const IndexEntry& e : entries) index.push_back(e);
    return index;
  };
  auto copy_of_a_gone_index = [&] {
    auto original = std::make_unique<BlockIndex>(one_by_one());
    BlockIndex copy = *original;
    original.reset();
    return copy;
  };
  auto refilled_after_free = [&] {
    BlockIndex index = one_by_one();
    FreeBlockIndex(index);
    EXPECT_EQ(FindBlock(index, "N0"), -1);
    for (const IndexEntry& e : entries) index.push_back(e);
    return index;
  };
  struct Build {
    const char* what;
    std::function<BlockIndex()> make;
  };
  const Build builds[] = {
      {"parsed", [&] { return ParseBlockIndex(file, kReaderIndexCapacity); }},
      {"one by one", one_by_one},
      {"from an iterator range", [&] { return BlockIndex(entries.begin(), entries.end()); }},
      {"copy of a gone index", copy_of_a_gone_index},
      {"refilled after FreeBlockIndex", refilled_after_free},
  };
  for (const Build& b : builds) {
    SCOPED_TRACE(b.what);
    BlockIndex index = b.make();
    ASSERT_EQ(index.size(), entries.size());
    for (int j = 0; j < distinct; ++j) ASSERT_EQ(FindBlock(index, "N" + std::to_string(j)), j) << j;
    EXPECT_EQ(FindBlock(index, "N300"), -1);
    EXPECT_EQ(FindBlock(index, "N"), -1);
  }
}

TEST(BlockIndexTest, FindBlockComparesEveryByteOfTheCutName) {
  BlockIndex index = {{"A\0"s, 1}, {"A", 2}, {"\x82\xA0", 3}, {"ABCDEFGHI", 4}};
  EXPECT_EQ(FindBlock(index, "A\0"s), 1);  // a NUL inside a name is a byte like any other
  EXPECT_EQ(FindBlock(index, "A"), 2);
  EXPECT_EQ(FindBlock(index, "\x82\xA0"), 3);
  // The first byte of a double-byte character alone must not match the whole character.
  EXPECT_EQ(FindBlock(index, "\x82"), -1);
  // Only a hand-built entry can carry nine bytes; the name looked up is cut to eight and misses it.
  EXPECT_EQ(FindBlock(index, "ABCDEFGHI"), -1);
}

TEST(BlockIndexTest, EntriesAfterTheCapacityAreNotLoaded) {
  kabtest::TempDir dir;
  fs::path path = dir / "big.kaj";
  std::string file;
  const size_t count = kMaxStoryBlocks + 3;  // 6803
  for (size_t i = 0; i < count; ++i) {
    file += EncodeIndexEntry("B" + std::to_string(i), int32_t(i));
  }
  kabtest::WriteFile(path, file);

  BlockIndex for_reader = ParseBlockIndex(kabtest::ReadFile(path), kReaderIndexCapacity);
  ASSERT_EQ(for_reader.size(), 6802u);
  EXPECT_EQ(FindBlock(for_reader, "B6801"), 6801);
  EXPECT_EQ(FindBlock(for_reader, "B6802"), -1);

  BlockIndex decompiler = ParseBlockIndex(kabtest::ReadFile(path), kDecompilerIndexCapacity);
  ASSERT_EQ(decompiler.size(), count);
  EXPECT_EQ(FindBlock(decompiler, "B6802"), 6802);

  FreeBlockIndex(for_reader);
  EXPECT_TRUE(for_reader.empty());
}

TEST(BlockIndexTest, DamagedIndexThrowsFormatError) {
  std::string good = EncodeIndexEntry("ONE", 0) + EncodeIndexEntry("TWO", 5);
  struct Case {
    const char* what;
    std::string file;
    Damage damage;
  };
  std::string long_name = good;
  // Byte 13 is the length byte of the second entry. 9 is the smallest bad length, since the name
  // field holds eight bytes.
  long_name[13] = 9;
  std::string huge_name = good;
  // 0xFF read as a signed char is -1 and would pass a plain "greater than 8" test, so the length
  // has to be taken as unsigned.
  huge_name[0] = char(0xFF);
  const Case cases[] = {
      {"one byte too many", good + "\x01", Damage::kIndexLength},
      {"one byte short", good.substr(0, 25), Damage::kIndexLength},
      {"twelve bytes", good.substr(0, 12), Damage::kIndexLength},
      {"name length 9", long_name, Damage::kIndexName},
      {"name length 255", huge_name, Damage::kIndexName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A try block instead of EXPECT_THROW, because the kind of damage is checked as well as the
    // type of the exception.
    try {
      ParseBlockIndex(c.file, kDecompilerIndexCapacity);
      ADD_FAILURE() << "no FormatError";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.damage(), c.damage);
    }
  }
}

TEST(BlockIndexTest, EveryTruncatedPrefixLoadsFewerEntriesOrFailsCleanly) {
  BlockIndex entries = {{"START", 0}, {"NEXT", 17}, {"KABVER", 10000}, {"KABALTER", 40}};
  std::string good;
  for (const IndexEntry& e : entries) good += EncodeIndexEntry(e.name, e.value);
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    std::string prefix = good.substr(0, n);
    if (n % kIndexEntrySize == 0) {
      BlockIndex loaded = ParseBlockIndex(prefix, kReaderIndexCapacity);
      EXPECT_EQ(loaded, BlockIndex(entries.begin(), entries.begin() + long(n / kIndexEntrySize)));
    } else {
      EXPECT_THROW(ParseBlockIndex(prefix, kReaderIndexCapacity), FormatError);
    }
  }
}

TEST(BlockIndexTest, FlippedBytesLoadOrFailOnlyOnTheNameLength) {
  std::string good = EncodeIndexEntry("START", 0) + EncodeIndexEntry("KABVER", 105);
  for (size_t offset = 0; offset < good.size(); ++offset) {
    for (int value : {0x00, 0x08, 0x09, 0x80, 0xFF}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " value " << value);
      std::string file = good;
      file[offset] = char(value);
      bool bad_length = offset % kIndexEntrySize == 0 && value > 8;
      try {
        BlockIndex index = ParseBlockIndex(file, kReaderIndexCapacity);
        EXPECT_FALSE(bad_length);
        EXPECT_EQ(index.size(), 2u);
      } catch (const FormatError& e) {
        EXPECT_TRUE(bad_length);
        EXPECT_EQ(e.damage(), Damage::kIndexName);
      }
    }
  }
}


TEST(BlockIndexTest, ReservedNamesBeginWithKab) {
  EXPECT_TRUE(IsReservedName("KABVER"));
  EXPECT_TRUE(IsReservedName("KABALTER"));
  EXPECT_TRUE(IsReservedName("KAB"));
  EXPECT_TRUE(IsReservedName("KABX"));
  // Shorter than the prefix itself, so the test must not pass on a partial match.
  EXPECT_FALSE(IsReservedName("KA"));
  EXPECT_FALSE(IsReservedName("kabver"));
  EXPECT_FALSE(IsReservedName("XKAB"));
  EXPECT_FALSE(IsReservedName(""));
}

}  // namespace
}  // namespace kab

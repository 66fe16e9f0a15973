// Compile, decompile, compile again: the second .kab and .kaj must equal the first byte for byte.
// Runs the built KABMAKER and KABREV on the sample novel and on novels made by a small
// deterministic generator that uses every statement kind, blank records, the source forms that
// the compiler rewrites (lower case, "%P%", missing "?END") and every header form the decompiler
// writes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using kabtest::Sjis;
using kabtest::TempDir;

kabtest::RunOptions Options(const kabtest::fs::path& cwd, std::optional<std::string> source_encoding = std::nullopt) {
  return {cwd,
          {{"KAB_DEFAULT_KEY", std::nullopt},
           {"KAB_UNLOCK_CODE", std::nullopt},
           {"KAB_CONSOLE_ENCODING", std::nullopt},
           {"KAB_SOURCE_ENCODING", source_encoding}}};
}

struct Protection {
  std::optional<std::string> password;
  std::optional<std::string> key;
};

std::vector<std::string> CompileArgs(const std::string& source_name, const Protection& p) {
  std::vector<std::string> args = {source_name};
  if (p.password) args.push_back(*p.password);
  if (p.key) {
    if (!p.password) args.push_back("");
    args.push_back(*p.key);
  }
  return args;
}

size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// Compiles source as <stem>.txt, decompiles it into a file, compiles that file under the same
// stem in another directory and compares the compiled novels; then once more with the source
// decompiled as UTF-8.
void ExpectRoundTrip(const std::string& source, const std::string& stem, const Protection& p) {
  TempDir first, second;
  kabtest::WriteFile(first / (stem + ".txt"), source);
  kabtest::RunResult compiled =
      kabtest::Run(kabtest::Program("KABMAKER"), CompileArgs(stem + ".txt", p), Options(first.path()));
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out;

  std::vector<std::string> args = {stem, p.password.value_or("57193106")};
  if (p.key) args.push_back(*p.key);
  kabtest::RunResult decompiled = kabtest::Run(kabtest::Program("KABREV"), args, Options(first.path()));
  ASSERT_EQ(decompiled.exit_code, 0) << decompiled.out;
  kabtest::RunResult as_utf8 = kabtest::Run(kabtest::Program("KABREV"), args, Options(first.path(), "utf-8"));
  ASSERT_EQ(as_utf8.exit_code, 0) << as_utf8.out;
  // Line for line the Shift-JIS source, but for characters completed where a field was cut.
  const std::string back = Sjis(as_utf8.out);
  EXPECT_EQ(std::count(back.begin(), back.end(), '\n'), std::count(decompiled.out.begin(), decompiled.out.end(), '\n'));

  for (const std::string* text : {&decompiled.out, &as_utf8.out}) {
    SCOPED_TRACE(text == &decompiled.out ? "Shift-JIS source" : "UTF-8 source");
    kabtest::WriteFile(second / (stem + ".txt"), *text);
    kabtest::RunResult recompiled =
        kabtest::Run(kabtest::Program("KABMAKER"), CompileArgs(stem + ".txt", p), Options(second.path()));
    ASSERT_EQ(recompiled.exit_code, 0) << recompiled.out;

    for (const char* extension : {".kab", ".kaj"}) {
      std::string a = kabtest::ReadFile(first / (stem + extension));
      std::string b = kabtest::ReadFile(second / (stem + extension));
      EXPECT_FALSE(a.empty()) << extension;
      EXPECT_EQ(a.size(), b.size()) << extension;
      EXPECT_TRUE(a == b) << extension << " differs first at byte " << FirstDifference(a, b);
    }
  }
}

// Fields the compiler cut through a double-byte character: a prompt and a value (16 bytes), the
// title (248) and a line (255), each left ending in a lone first byte.
TEST(RoundTrip, FieldsCutThroughACharacter) {
  std::string kanji;
  for (int i = 0; i < 150; ++i) kanji += "漢";
  const std::string source = Sjis("TITLE=x" + kanji + "\r\n%1=a" + kanji.substr(0, 30) + ",b" + kanji.substr(0, 30) +
                                  "\r\n#A\r\nx" + kanji + "\r\n/\r\n");
  ExpectRoundTrip(source, "cut", {});
}

// A code that UTF-8 would bring back as another (0xED40, an NEC row, returns as 0xFA5C, its IBM
// twin) keeps the novel from being written as UTF-8 at all, rather than changing it unseen.
TEST(RoundTrip, Utf8RefusesCodesThatComeBackOtherwise) {
  TempDir dir;
  kabtest::WriteFile(dir / "novel.txt", "#A\r\n\xED\x40\r\n/\r\n");
  ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"novel.txt"}, Options(dir.path())).exit_code, 0);
  kabtest::RunResult r = kabtest::Run(kabtest::Program("KABREV"), {"novel", "57193106"}, Options(dir.path(), "utf-8"));
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, ";KAB逆コンパイラ(DOS版) v1.00\r\n;Copyright (C) 2026 the KAB developers\r\n\r\n"
                   "UTF-8 では元のバイトに戻らない文字があります. KAB_SOURCE_ENCODING=sjis で書き出してください.\r\n");
  kabtest::RunResult sjis = kabtest::Run(kabtest::Program("KABREV"), {"novel", "57193106"}, Options(dir.path()));
  EXPECT_EQ(sjis.exit_code, 0);
  EXPECT_NE(sjis.out.find("#A\r\n\xED\x40\r\n/\r\n"), std::string::npos);
}

TEST(RoundTrip, SampleNovel) {
  kabtest::fs::path sample = kabtest::SourceDir() / "examples" / "sample" / "sample.txt";
  ASSERT_TRUE(kabtest::fs::exists(sample)) << sample;
  ExpectRoundTrip(kabtest::ReadFile(sample), "sample", {});
  ExpectRoundTrip(kabtest::ReadFile(sample), "sample", {"secret", std::nullopt});
}

// ---------------------------------------------------------------------------------------------
// The generator: the same seed always gives the same source.

class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  int Below(int n) {
    state_ = state_ * 1664525u + 1013904223u;
    return int((state_ >> 8) % uint32_t(n));
  }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[size_t(Below(int(items.size())))];
  }

 private:
  uint32_t state_;
};

// Text lines: none begins with a statement byte, "%" is always followed by a digit 1 to 9.
const std::vector<std::string> kText = {
    "Once upon a time.",
    "本文の一行です。",
    "%1さん、こんにちは。",
    "%9 and %2 met.",
    " a line that begins with a blank",
    "@nowait is text in lower case",
    "TITLE=inside a block is text",
    "VERSION=9.9 inside a block is text",
    "%1=a,b inside a block",
    "全角　スペース　と　ｶﾀｶﾅ",
    "表示",  // trail byte 0x5C, a backslash in ASCII
    std::string(240, 'x'),
};

const std::vector<std::string> kCaptions = {
    "行く", "Go on", "%x is not checked in a caption", "%1に話しかける", "戻る",
};

const std::vector<std::string> kCommands = {
    ">COL=3",          ">FCL=16",        ">COL= 5",
    ">FCL=007",        ">WAV=door.wav",  ">BGM=music\\theme.mid",
    ">BMP=%P%pic.bmp", ">BGM=theme.mid", ">notepad.exe readme.txt",
    ">bgm=x.mid",
};

const std::vector<std::string> kOperations = {
    "!001",         "!a+", "!not002003", "!+001=002", "!-000=003", "!001+002=003",
    "!004*005=006", "!ab", "!C0",        "!d@",       "!001NOT",   "!Z-",
};

const std::vector<std::string> kGuards = {"?001", "?a<b", "?NOT001A=B", "?000", "?c:d"};
const std::vector<std::string> kChoiceConditions = {"?001", "?not001", "?a<c", "?000", "?b>a002"};
const std::vector<std::string> kJumpConditions = {"?001", "?a=b", "?NOT005", "?z>y"};

std::string BlockName(int k) {
  switch (k % 6) {
    case 1:
      return Sjis("第") + std::to_string(k);
    case 3:
      return "kab" + std::to_string(k);
    case 5:
      return "N" + std::string(7 - std::to_string(k).size(), '0') + std::to_string(k);
    default:
      return "B" + std::to_string(k);
  }
}

class NovelGenerator {
 public:
  NovelGenerator(uint32_t seed, int blocks) : rng_(seed), blocks_(blocks) {}

  std::string Generate() {
    Header();
    for (int k = 0; k < blocks_; ++k) Block(k);
    return out_;
  }

 private:
  void Line(const std::string& utf8) { RawLine(Sjis(utf8)); }
  void RawLine(const std::string& sjis) {
    out_ += sjis;
    // Mostly CR LF; sometimes CR alone or LF alone. An empty line never ends with LF alone: after
    // a line ended by CR alone it would read as the LF of a CR LF, and the empty line would vanish.
    int r = rng_.Below(10);
    out_ += (r == 0 && !sjis.empty()) ? "\n" : r == 1 ? "\r" : "\r\n";
  }

  void Header() {
    if (rng_.Chance(30)) Line(";a comment in the header");
    switch (rng_.Below(4)) {
      case 0:
        break;  // automatic title
      case 1:
        Line("TITLE=");
        break;
      case 2:
        Line("TITLE=" + rng_.Pick(std::vector<std::string>{"物語", "A Title, with comma"}));
        break;
      case 3:
        Line("TITLE=" + std::string(250, 't'));
        break;  // kept to 248 bytes
    }
    if (rng_.Chance(60))
      Line("VERSION=" + rng_.Pick(std::vector<std::string>{"1.5", "1.05", "0.00", "99.99", "1.050", "12.3"}));
    const std::vector<std::string> prompts = {"名前",
                                              "Name",
                                              "あなたの名前を入力",
                                              "a" + std::string(16, 'p'),
                                              "a=b",
                                              "a漢字漢字漢字漢字漢字漢字漢字漢"};
    const std::vector<std::string> values = {"", "太郎", "a,b", "????", "0123456789abcdefgh"};
    for (int n = 1; n <= 9; ++n) {
      if (!rng_.Chance(40)) continue;
      if (rng_.Chance(20)) Line("");
      Line("%" + std::to_string(n) + "=" + rng_.Pick(prompts) + "," + rng_.Pick(values));
    }
  }

  std::string Target() { return BlockName(rng_.Below(blocks_)); }

  void JumpSection() {
    for (int j = rng_.Below(3); j > 0; --j) RawLine(Sjis(rng_.Pick(kJumpConditions) + ",") + Target());
    RawLine(Target());
  }

  void Block(int k) {
    RawLine("#" + BlockName(k));
    for (int h = rng_.Below(3); h > 0; --h) {
      if (rng_.Chance(30)) {
        Line(rng_.Pick(kGuards));
        if (rng_.Chance(30)) {
          Line("/");  // a guard and the end record close the block
          return;
        }
      }
      Line(rng_.Pick(kOperations));
    }
    if (rng_.Chance(12)) {
      Line("@NOWAIT");
      Line(rng_.Pick(std::vector<std::string>{"?END", "?end"}));
      JumpSection();
      return;
    }
    for (int b = 1 + rng_.Below(5); b > 0; --b) {
      int r = rng_.Below(10);
      if (r < 2)
        Line("");  // blank record
      else if (r < 4)
        Line(rng_.Pick(kCommands));
      else
        Line(rng_.Pick(kText));
      if (rng_.Chance(10)) Line(";a comment in a body");
    }
    int ending = rng_.Below(10);
    if (ending < 3) {
      Line("/");
    } else if (ending < 5) {
      Line(rng_.Pick(std::vector<std::string>{"?END", "?end", "?End"}));
      JumpSection();
    } else {
      ChoiceList();
    }
  }

  void ChoiceList() {
    int choices = rng_.Chance(15) ? 12 : 1 + rng_.Below(4);
    for (int c = 0; c < choices; ++c) {
      Line(rng_.Pick(kChoiceConditions));
      if (rng_.Chance(10)) Line("");  // ignored inside a choice list
      Line(rng_.Pick(kCaptions));
      JumpSection();
    }
    // Without "?END" the compiler adds it; after it, a jump section may follow.
    if (rng_.Chance(80)) {
      Line("?END");
      int r = rng_.Below(10);
      if (r == 0) {
        JumpSection();
      } else if (r == 1) {
        RawLine(Sjis(rng_.Pick(kJumpConditions) + ",") + Target());
        RawLine(Target());
      }
    }
  }

  Rng rng_;
  int blocks_;
  std::string out_;
};

TEST(RoundTrip, GeneratedNovels) {
  const std::vector<Protection> protections = {
      {}, {"secret", std::nullopt}, {"pass;word", "300"}, {Sjis("合言葉"), "32000"}, {std::nullopt, "256"},
  };
  for (uint32_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Protection& p = protections[seed % protections.size()];
    std::string source = NovelGenerator(seed, 1 + int(seed % 12)).Generate();
    ExpectRoundTrip(source, seed % 3 == 0 ? "novel" : "My_Story", p);
    if (HasFailure()) {
      kabtest::fs::path keep =
          kabtest::fs::temp_directory_path() / ("round_trip_seed" + std::to_string(seed) + ".txt");
      kabtest::WriteFile(keep, source);
      ADD_FAILURE() << "source kept in " << keep;
      return;
    }
  }
}

// Blocks far larger than the decompiler's output chunk, with lines of every length and blank lines.
TEST(RoundTrip, LongBlocks) {
  std::string source = "TITLE=long\r\n";
  for (const char* name : {"A", "B"}) {
    source += std::string("#") + name + "\r\n";
    for (int i = 0; i < 3000; ++i) source += (i % 7 == 0 ? std::string() : std::string(size_t(1 + i % 255), 'x')) + "\r\n";
    source += name == std::string("A") ? "?END\r\nB\r\n" : "/\r\n";
  }
  ExpectRoundTrip(source, "long", {std::nullopt, std::nullopt});
}

TEST(RoundTrip, LargeGeneratedNovel) {
  ExpectRoundTrip(NovelGenerator(4242, 1500).Generate(), "large", {"secret", std::nullopt});
}

}  // namespace

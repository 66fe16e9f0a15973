/*
 * Builds a synthetic novel source in memory as Shift-JIS text with CRLF line ends.
 * GenerateMaximalNovel hands one growing string to a NovelWriter, which writes the header, settles
 * the kind of every block, and only then writes the blocks in order. The plan must come first
 * because a block's jumps depend on whether the next block ends the story. Random choices come
 * from a single generator with a fixed seed, so adding, removing or reordering a draw changes the
 * text after it.
 */
#include "bench/novel_generator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/cp932.h"
#include "formats/random.h"

namespace kab {
namespace {

class Random : public SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // Gives 0 to n - 1; n must be positive, as zero would divide by zero. Below(17) gives 0 to 16,
  // and Chance(30) is true for the draws 0 to 29.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
};

// Aborts instead of dropping text: the input is this file's own literals, so a failure means one
// of them is wrong.
std::string Sjis(std::string_view utf8) {
  std::optional<std::string> bytes = Utf8ToCp932(utf8);
  if (!bytes) {
    std::fprintf(stderr, "novel generator: text without a Shift-JIS form\n");
    std::abort();
  }
  return *bytes;
}

// Story sentences. Several hold characters whose second Shift-JIS byte is a backslash (ソ, 表,
// 能, 十), which a byte-wise checker must not mistake for a path separator or an escape.
constexpr std::string_view kSentences[] = {
    "窓の外では雨が降り続いている。",
    "%1は小さくため息をついた。",
    "「本当にそれでいいの？」",
    "遠くで汽笛の音が聞こえた。",
    "廊下の明かりがふっと消えた。",
    "机の上には古い手紙が一通残されていた。",
    "%1の名前を呼ぶ声がする。",
    "しばらくの間、誰も口を開かなかった。",
    "時計の針は午前二時を指している。",
    "扉の向こうに誰かの気配を感じる。",
    "「%2さん、こちらへどうぞ」",
    "彼女は静かに微笑んだ。",
    "冷たい風が頬をなでていく。",
    "階段を一段ずつ上っていく。",
    "ポケットの中で鍵が小さく鳴った。",
    "思い出そうとしても、何も浮かんでこない。",
    "表の通りを一台の車が走り去った。",
    "ソファーに深く腰を下ろす。",
    "……。",
    "「%3を見なかった？」と%1は尋ねた。",
    "十年前の夏のことを思い出す。",
    "その可能性は考えていなかった。",
    "%4の駅で降りると、霧が出ていた。",
    "「ここから先は一人で行くんだ」",
    "足元で落ち葉が乾いた音を立てる。",
    "胸の奥がざわざわと落ち着かない。",
    "%5からの手紙には、ただ一行だけ書かれていた。",
    "誰かが階下でピアノを弾いている。",
    "「え？」",
    "%1はうなずいた。",
    "雨が止んだ。",
    "「待って！」",
    "静かな夜だった。",
    "風の音がする。",
    "「……そう」",
    "目を閉じる。",
    "%2が振り返る。",
    "足音が近づいてくる。",
};

constexpr std::string_view kCaptions[] = {
    "扉を開ける",      "引き返す",          "%1に話しかける", "黙って待つ",
    "手紙を読む",      "外へ出る",          "%2を探しに行く", "電話をかける",
    "もう少し考える",  "階段を上る",        "地下室へ降りる", "窓から外を見る",
    "%1の部屋へ行く",  "鍵を使う",          "眠ってしまう",   "ソファーで休む",
};

constexpr std::string_view kVariables[] = {
    "%1=あなたの名前,太郎",    "%2=友人の名前,花子",   "%3=飼い猫の名前,ミケ",
    "%4=故郷の町,港町",        "%5=恩師の名前,佐藤",   "%6=好きな花,桜",
    "%7=好きな色,青",          "%8=宝物,古い時計",     "%9=合言葉,",
};

// Decides how WriteBlock closes a block and whether it has a body: kNoWait and kGuardedEnd have
// none, and the two ending kinds name no block to go on to.
enum class Kind { kChoices, kTwelveChoices, kJumpSection, kNoWait, kEnd, kGuardedEnd };

bool EndsStory(Kind kind) { return kind == Kind::kEnd || kind == Kind::kGuardedEnd; }

// Joins its parts. (GCC 12 raises a false -Wrestrict on "literal" + std::string temporaries.)
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined += part;
  return joined;
}

// The width is a minimum: Digits(7, 3) gives "007", while a longer number is kept whole. The
// buffer fits any int at the widths used here, at most 5.
std::string Digits(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

class NovelWriter {
 public:
  // Keeps a reference to out, which must outlive the writer. The phrases are converted once here,
  // so Text and Caption only copy ready bytes.
  NovelWriter(int blocks, std::string& out) : blocks_(blocks), out_(out), random_(0x4B41424E4F56ull) {
    for (std::string_view s : kSentences) sentences_.push_back(Sjis(s));
    for (std::string_view s : kCaptions) captions_.push_back(Sjis(s));
    indent_ = Sjis("　");
    sho_ = Sjis("第");
  }

  void Write() {
    WriteHeader();
    PlanKinds();
    for (int k = 0; k < blocks_; ++k) WriteBlock(k);
  }

 private:
  void Line(std::string_view line) {
    out_ += line;
    out_ += "\r\n";
  }

  void WriteHeader() {
    Line(";==================================================");
    Line(Sjis(";  長い夜の物語  -- 分岐の多い長編サウンドノベル"));
    Line(";==================================================");
    Line("");
    Line(Sjis("TITLE=長い夜の物語"));
    Line("VERSION=2.05");
    Line("");
    Line(Sjis("; 文字列変数"));
    for (std::string_view v : kVariables) Line(Sjis(v));
    Line("");
  }

  // Story-ending blocks never stand side by side: the block before one of them also names the
  // block after it, so that block is still reached.
  void PlanKinds() {
    kinds_.assign(static_cast<size_t>(blocks_), Kind::kChoices);
    extra_targets_.assign(static_cast<size_t>(blocks_), {});
    for (int k = 0; k < blocks_; ++k) {
      Kind kind;
      // Drawn even for the blocks 100, 300, 500 and so on, whose kind ignores it. Out of 1000
      // values, 20 give a plain end, 7 a guarded end, 83 a no-wait block, 290 a jump section and
      // 600 a choice block.
      int p = random_.Below(1000);
      if (k % 200 == 100) {
        kind = Kind::kTwelveChoices;
      } else if (p < 20) {
        kind = Kind::kEnd;
      } else if (p < 27) {
        kind = Kind::kGuardedEnd;
      } else if (p < 110) {
        kind = Kind::kNoWait;
      } else if (p < 400) {
        kind = Kind::kJumpSection;
      } else {
        kind = Kind::kChoices;
      }
      // The first block must lead on, and the last one is forced to end below, so the block before
      // it may not end as well.
      bool may_end = k > 0 && k != blocks_ - 2 && !EndsStory(kinds_[k - 1]);
      if (EndsStory(kind) && !may_end) kind = Kind::kJumpSection;
      // No block follows the last one, and the kinds that lead on would name block k + 1.
      if (k == blocks_ - 1) kind = Kind::kEnd;
      kinds_[k] = kind;
      // If block 7 ends the story, block 6 gets an extra jump to 8. Block 6 can't be an ending
      // itself, so it does write that jump.
      if (EndsStory(kind) && k > 0 && k + 1 < blocks_) extra_targets_[k - 1].push_back(k + 1);
    }
  }

  // Depends on k alone, so a jump can name a block before it is written. Block 5 is "s00005", 6 is
  // "SCN00006" and 9 is "R00009"; the number keeps the names distinct.
  std::string BlockName(int k) const {
    if (k == 0) return "START";
    std::string digits = Digits(k, 5);
    switch (k % 5) {
      case 0: return "s" + digits;
      case 1: return "SCN" + digits;
      case 2: return "ev" + digits;
      case 3: return sho_ + digits;
      default: return "R" + digits;
    }
  }

  std::string RandomTarget() { return BlockName(random_.Below(blocks_)); }

  // Gives low to 999 in three digits, so Flag(1) never yields "000" while Flag(0) may.
  std::string Flag(int low) { return Digits(low + random_.Below(1000 - low), 3); }

  char Letter(bool lower) {
    char c = static_cast<char>('A' + random_.Below(26));
    return lower ? static_cast<char>(c - 'A' + 'a') : c;
  }

  // Units of a condition. Counter units may be written in lower case everywhere (they are
  // upper-cased in place); "not" only where the whole line is upper-cased.
  std::string Units(bool whole_line_upper) {
    std::string units;
    // One unit in 70 of 100 cases, otherwise two or three. They follow each other without a
    // separator, as in "012NOT345a<b".
    int count = random_.Chance(70) ? 1 : 2 + random_.Below(2);
    for (int i = 0; i < count; ++i) {
      int p = random_.Below(10);
      if (p == 0) {
        units += "000";
      } else if (p < 6) {
        units += Flag(1);
      } else if (p < 8) {
        units += (whole_line_upper && random_.Chance(50)) ? "not" : "NOT";
        units += Flag(1);
      } else {
        static constexpr char kOps[] = {'=', '<', '>', ':'};
        // One draw sets the case of both letters, so a unit is "a<b" or "A<B" but not mixed.
        bool lower = random_.Chance(30);
        units += Letter(lower);
        units += kOps[random_.Below(4)];
        units += Letter(lower);
      }
    }
    return units;
  }

  std::string Operation() {
    std::string line = "!";
    switch (random_.Below(6)) {
      case 0:
      case 1: {
        int count = 1 + random_.Below(4);
        for (int i = 0; i < count; ++i) {
          if (random_.Chance(25)) line += random_.Chance(30) ? "not" : "NOT";
          line += Flag(1);
        }
        break;
      }
      case 2:
        line += random_.Chance(50) ? '+' : '-';
        line += Flag(0) + "=" + Flag(1);
        break;
      case 3:
        line += Flag(0) + (random_.Chance(50) ? "+" : "*") + Flag(0) + "=" + Flag(1);
        break;
      default: {
        bool lower = random_.Chance(30);
        line += Letter(lower);
        // When q is 2, a value from 0 to 16 becomes one character counted up from '0': 9 is '9',
        // 10 is ':' and 16 is '@'.
        int q = random_.Below(4);
        if (q == 0) line += '+';
        else if (q == 1) line += '-';
        else if (q == 2) line += static_cast<char>('0' + random_.Below(17));
        else line += Letter(lower);
        break;
      }
    }
    return line;
  }

  std::string Text() {
    std::string line;
    if (random_.Chance(15)) line = indent_;
    line += sentences_[static_cast<size_t>(random_.Below(static_cast<int>(sentences_.size())))];
    if (random_.Chance(4)) {
      line += sentences_[static_cast<size_t>(random_.Below(static_cast<int>(sentences_.size())))];
    }
    return line;
  }

  std::string Caption() {
    return captions_[static_cast<size_t>(random_.Below(static_cast<int>(captions_.size())))];
  }

  // Required targets come first, then random ones. The condition shares its line with a block name
  // such as "s00005", which may hold lower-case letters, so it uses Units(false) and "not" stays
  // in capitals.
  void ConditionalJumps(const std::vector<int>& required, int random_count) {
    for (int target : required) Line(Join({"?", Units(false), ",", BlockName(target)}));
    for (int i = 0; i < random_count; ++i) Line(Join({"?", Units(false), ",", RandomTarget()}));
  }

  // Block head: operations, some of them guarded.
  void Head() {
    if (random_.Chance(50)) return;
    int items = 1 + random_.Below(3);
    for (int i = 0; i < items; ++i) {
      // The guard is a line of its own before the operation, so one head can mix guarded and plain
      // operations.
      if (random_.Chance(30)) Line(Join({"?", Units(false)}));
      Line(Operation());
    }
  }

  void Body(int k) {
    bool opened = false;
    if (random_.Chance(20)) {
      Line(">COL=" + std::to_string(random_.Below(17)));
      opened = true;
    }
    if (random_.Chance(8)) {
      Line(">FCL=" + std::to_string(random_.Below(17)));
      opened = true;
    }
    // Sound lines are rare and depend on k, not on a draw: blocks 5 and 402 get se05.wav and
    // se02.wav, and block 11 gets theme1.mid below.
    if (k % 397 == 5) {
      Line(">WAV=se" + Digits(k % 100, 2) + ".wav");
      opened = true;
    }
    if (k % 1499 == 11) {
      Line(">BGM=theme" + Digits(k % 10, 1) + ".mid");
      opened = true;
    }
    // A comment does not start the body, so the body opens with a real line.
    if (!opened) Line(Text());
    // Adds 4 to 25 lines after the opening, about 81 in 100 of them story text.
    int lines = 4 + random_.Below(22);
    for (int i = 0; i < lines; ++i) {
      int p = random_.Below(100);
      if (p < 14) {
        Line("");
      } else if (p < 17) {
        Line(Sjis("; ここで場面が変わる"));
      } else if (p < 19) {
        Line(">COL=" + std::to_string(random_.Below(17)));
      } else {
        Line(Text());
      }
    }
  }

  // The first choice leads to the next block and carries the planned extra jumps, so the chain
  // from block to block doesn't rest on random targets. Conditional jumps precede the plain block
  // name that closes each choice. Block k + 1 must exist, which holds because the last block is
  // planned as kEnd.
  void ChoiceList(int k, int choices) {
    for (int i = 0; i < choices; ++i) {
      Line(Join({"?", Units(true)}));
      Line(Caption());
      if (i == 0) {
        ConditionalJumps(extra_targets_[k], random_.Chance(15) ? 1 : 0);
        Line(BlockName(k + 1));
      } else {
        ConditionalJumps({}, random_.Chance(10) ? 1 : 0);
        Line(RandomTarget());
      }
    }
    Line(random_.Chance(10) ? "?end" : "?END");
  }

  // Writes up to two random conditional jumps after the planned ones, then the next block's name
  // as the unconditional way on; like ChoiceList, it needs a block k + 1.
  void JumpSection(int k) {
    ConditionalJumps(extra_targets_[k], random_.Below(3));
    Line(BlockName(k + 1));
  }

  void WriteBlock(int k) {
    Line("");
    if (random_.Chance(5)) Line(Sjis("; ---- ") + BlockName(k));
    Line(Join({"#", BlockName(k)}));
    Kind kind = kinds_[k];
    // The two kinds without a body are finished here and return, so Head is written once for every
    // kind.
    switch (kind) {
      case Kind::kGuardedEnd:
        Head();
        Line("?NOT" + Flag(1));
        Line("/");
        return;
      case Kind::kNoWait:
        Head();
        Line("@NOWAIT");
        Line(random_.Chance(50) ? "?end" : "?END");
        JumpSection(k);
        return;
      default:
        break;
    }
    Head();
    Body(k);
    switch (kind) {
      case Kind::kEnd:
        Line("/");
        break;
      case Kind::kJumpSection:
        Line("?END");
        JumpSection(k);
        break;
      case Kind::kTwelveChoices:
        ChoiceList(k, 12);
        break;
      default:
        ChoiceList(k, 2 + random_.Below(4));
        break;
    }
  }

  int blocks_;
  std::string& out_;
  Random random_;
  std::vector<std::string> sentences_;
  std::vector<std::string> captions_;
  std::string indent_;
  std::string sho_;
  std::vector<Kind> kinds_;
  // Indexed by block: the blocks it must also name in conditional jumps. PlanKinds puts at most
  // one there, k + 2 for block k.
  std::vector<std::vector<int>> extra_targets_;
};

}  // namespace

std::string GenerateMaximalNovel(int blocks) {
  // Five digits are enough for every block name within this range. A count of 0 or less becomes 1,
  // giving a single START block that ends the story.
  blocks = std::clamp(blocks, 1, 99999);
  std::string out;
  // A starting guess of 512 bytes per block, to save regrowth; about 51 MB at the upper limit. The
  // string still grows if the text is longer.
  out.reserve(static_cast<size_t>(blocks) * 512);
  NovelWriter(blocks, out).Write();
  return out;
}

}  // namespace kab

// KABREV: command line, settings, the header and blocks it writes, the names under which it finds
// a compiled novel, and damaged compiled novels. Novels are built byte by byte here from the file
// layout (records: length byte and bytes; index entries: 13 bytes), so these tests do not depend
// on the compiler, except the last ones, which cut real compiled novels.
#include "decompiler/decompiler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "test_support.h"

namespace {

using kabtest::Sjis;
using kabtest::SjisLines;
using kabtest::TempDir;

// The length byte holds 0 to 255, so the text must not be longer: 256 bytes would wrap to length
// 0. "one" becomes 03 6F 6E 65.
std::string Record(const std::string& text) { return std::string(1, char(uint8_t(text.size()))) + text; }

// Byte 0 is the name length, bytes 1 to 8 the name padded with NUL, bytes 9 to 12 the value with
// its lowest byte first. 10000 is 2710 hex and is stored as 10 27 00 00. The length byte is not
// cut to 8 as the name is, so callers keep to names of at most eight bytes.
std::string Entry(const std::string& name, int32_t value) {
  std::string e(13, '\0');
  e[0] = char(name.size());
  for (size_t i = 0; i < name.size() && i < 8; ++i) e[1 + i] = name[i];
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) e[size_t(9 + i)] = char((v >> (8 * i)) & 0xFF);
  return e;
}

void PutInt32(std::string& bytes, size_t offset, int32_t value) {
  // Unsigned, so that shifting a negative value is plain bit work: -5 becomes FB FF FF FF.
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Byte i (1-based) of the password record is ((i + key) mod password[i]) + 1.
std::string PasswordRecord(const std::string& password, int key) {
  // For "pw" and key 4649: 4650 mod 112 is 58, so the first byte is 59; 4651 mod 119 is 10, so the
  // second is 11. A byte of the password must not be 0, as it is the divisor; the result lies
  // between 1 and that byte, so it fits in one byte.
  std::string out;
  for (size_t i = 0; i < password.size(); ++i)
    out += char(uint8_t((int(i + 1) + key) % int(uint8_t(password[i])) + 1));
  return out;
}

// A compiled novel laid out as the compiler lays it out: story blocks, KABVER, KABALTER, KABPASS.
struct HandNovel {
  // The defaults give a very small novel, one block S with the record "a"; tests change fields and
  // then call Build, which must come before kab, kaj or the offsets are read.
  std::vector<std::pair<std::string, std::vector<std::string>>> blocks = {{"S", {"a"}}};
  std::optional<int32_t> version = 10000;  // nullopt: no KABVER entry at all
  std::array<std::pair<std::string, std::string>, 9> variables;
  std::string title = "T";
  std::optional<std::string> password;
  int key = 4649;

  std::string kab, kaj;
  int32_t variables_offset = 0;
  // Stays -1 unless Build writes a password record; read it only when password is set.
  int32_t password_offset = -1;

  HandNovel() { variables.fill({"????", "????"}); }

  // Writes records and index side by side; an entry's offset is the size of kab just before its
  // records are added. The order of the index matters as well as the offsets: story entries come
  // first, then KABVER, KABALTER and KABPASS. Clearing both strings first lets Build run again
  // after a field has changed.
  HandNovel& Build() {
    kab.clear();
    kaj.clear();
    for (const auto& [name, records] : blocks) {
      kaj += Entry(name, int32_t(kab.size()));
      for (const std::string& r : records) kab += Record(r);
    }
    // The value of KABVER is the version number itself, not an offset into kab.
    if (version) kaj += Entry("KABVER", *version);
    variables_offset = int32_t(kab.size());
    kaj += Entry("KABALTER", variables_offset);
    // Eighteen records without index entries of their own, then the title; KABALTER points to the
    // first of them, so the title is reached only by passing over them record by record.
    for (const auto& [prompt, value] : variables) kab += Record(prompt) + Record(value);
    kab += Record(title);
    if (password) {
      password_offset = int32_t(kab.size());
      kaj += Entry("KABPASS", password_offset);
      kab += Record(PasswordRecord(*password, key));
    }
    return *this;
  }

  void WriteTo(const kabtest::fs::path& stem) const {
    kabtest::WriteFile(stem.string() + ".kab", kab);
    kabtest::WriteFile(stem.string() + ".kaj", kaj);
  }
};

const std::vector<std::string> kBanner = {";KAB逆コンパイラ(DOS版) v1.00",
                                          ";Copyright (C) 2026 the KAB developers", ""};

std::string BannerAnd(const std::vector<std::string>& lines) {
  std::vector<std::string> all = kBanner;
  all.insert(all.end(), lines.begin(), lines.end());
  return SjisLines(all);
}

// The source that the one-block novel S = {"a"}, titled T, decompiles to.
const std::vector<std::string> kTinySource = {"TITLE=T", "", "#S", "a"};

struct Outcome {
  int exit_code;
  std::string out;
};

// In-process run with the settings unset, so that the caller's environment does not leak in.
Outcome Decompile(const std::vector<std::string>& args) {
  // These calls change the test process itself and are not undone, so tests that need a setting
  // start the program with Options instead.
  unsetenv("KAB_DEFAULT_KEY");
  unsetenv("KAB_UNLOCK_CODE");
  kab::Console console(-1, kab::ConsoleEncoding::kSjis);
  int code = kab::RunKabrev(args, console);
  return {code, console.captured()};
}

kabtest::RunOptions Options(const kabtest::fs::path& cwd,
                            std::map<std::string, std::optional<std::string>> env = {}) {
  // try_emplace leaves a name alone that the case has given: with KAB_DEFAULT_KEY set to 300 only
  // the other two are added. An entry of nullopt stands for an unset variable, so the caller's own
  // value does not decide the result.
  for (const char* name : {"KAB_DEFAULT_KEY", "KAB_UNLOCK_CODE", "KAB_CONSOLE_ENCODING"})
    env.try_emplace(name, std::nullopt);
  return {cwd, env};
}

// ---------------------------------------------------------------------------------------------
// Command line and settings, through the built program.

struct CommandCase {
  const char* what;
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
  int exit_code;
  std::vector<std::string> lines;  // after the banner
};

TEST(KabrevCommandLine, ChecksArgumentsSettingsFilesAndPassword) {
  TempDir dir;
  HandNovel().Build().WriteTo(dir / "novel");
  HandNovel locked;
  locked.password = "secret";
  locked.Build().WriteTo(dir / "locked");
  for (int key : {256, 300, 32000}) {
    HandNovel keyed;
    keyed.password = "pw";
    keyed.key = key;
    keyed.Build().WriteTo(dir / ("key" + std::to_string(key)));
  }
  kabtest::WriteFile(dir / "onlykab.kab", HandNovel().Build().kab);
  kabtest::fs::create_directory(dir / "dirkab.kab");
  kabtest::WriteFile(dir / "dirkab.kaj", HandNovel().Build().kaj);

  const std::string usage = "Usage : KABREV KABファイル名 パスワード [鍵数字]";
  const std::string key_message = "鍵数字には 256 ～ 32000 の整数を指定してください.";
  const std::string wrong = "パスワードが違います";
  // The rows also fix the order of the checks: a key out of range is reported even for a missing
  // path, and a missing pair before the password counts. The unlock code and a stored password
  // exclude each other: 57193106 opens "novel", which has no KABPASS, and is refused for "locked".
  // $12C is 300, the key of key300.
  const std::vector<CommandCase> cases = {
      {"no argument", {}, {}, 255, {usage}},
      {"path alone", {"novel"}, {}, 255, {usage}},
      {"key 255", {"novel", "57193106", "255"}, {}, 255, {key_message}},
      {"key 32001", {"novel", "57193106", "32001"}, {}, 255, {key_message}},
      {"key not a number", {"novel", "57193106", "12a"}, {}, 255, {key_message}},
      {"key checked before the files", {"missing", "x", "-300"}, {}, 255, {key_message}},
      {"no such pair", {"missing", "x"}, {}, 255, {"ファイルが見つかりません : missing.KAB, *.KAJ"}},
      {"path shown as typed",
       {"sub\\missing.txt", "x"},
       {},
       255,
       {"ファイルが見つかりません : sub\\missing.KAB, *.KAJ"}},
      {"record file without index",
       {"onlykab", "x"},
       {},
       255,
       {"ファイルが見つかりません : onlykab.KAB, *.KAJ"}},
      {"a directory is not a record file",
       {"dirkab", "x"},
       {},
       255,
       {"ファイルが見つかりません : dirkab.KAB, *.KAJ"}},
      {"unlock code opens a novel without password", {"novel", "57193106"}, {}, 0, kTinySource},
      {"other password refused without KABPASS", {"novel", "secret"}, {}, 255, {wrong}},
      {"further parameters ignored", {"novel", "57193106", "4649", "extra"}, {}, 0, kTinySource},
      {"password opens", {"locked", "secret"}, {}, 0, kTinySource},
      {"unlock code refused with KABPASS", {"locked", "57193106"}, {}, 255, {wrong}},
      {"letter case of the password counts", {"locked", "SECRET"}, {}, 255, {wrong}},
      {"other key number refused", {"locked", "secret", "4650"}, {}, 255, {wrong}},
      {"empty key number means the default key", {"locked", "secret", ""}, {}, 0, kTinySource},
      {"key 256", {"key256", "pw", "256"}, {}, 0, kTinySource},
      {"key 32000", {"key32000", "pw", "32000"}, {}, 0, kTinySource},
      {"key in hexadecimal", {"key300", "pw", "$12C"}, {}, 0, kTinySource},
      {"default key refused for a keyed novel", {"key300", "pw"}, {}, 255, {wrong}},
      {"default key from the setting", {"key300", "pw"}, {{"KAB_DEFAULT_KEY", "300"}}, 0, kTinySource},
      {"unlock code from the setting",
       {"novel", "12345678"},
       {{"KAB_UNLOCK_CODE", "12345678"}},
       0,
       kTinySource},
      {"fixed unlock code replaced by the setting",
       {"novel", "57193106"},
       {{"KAB_UNLOCK_CODE", "12345678"}},
       255,
       {wrong}},
      {"invalid unlock code setting",
       {"novel", "1234"},
       {{"KAB_UNLOCK_CODE", "1234"}},
       255,
       {"環境変数 KAB_UNLOCK_CODE には 8 桁の数字を指定してください."}},
      {"invalid default key setting",
       {"novel", "57193106"},
       {{"KAB_DEFAULT_KEY", "100"}},
       255,
       {"環境変数 KAB_DEFAULT_KEY には 256 ～ 32000 の整数を指定してください."}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    kabtest::RunResult r = kabtest::Run(kabtest::Program("KABREV"), c.args, Options(dir.path(), c.env));
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, BannerAnd(c.lines));
  }
}

TEST(KabrevCommandLine, ConsoleEncodingSetting) {
  TempDir dir;
  HandNovel().Build().WriteTo(dir / "novel");
  kabtest::RunResult bad = kabtest::Run(kabtest::Program("KABREV"), {"novel", "57193106"},
                                        Options(dir.path(), {{"KAB_CONSOLE_ENCODING", "latin1"}}));
  EXPECT_EQ(bad.exit_code, 255);
  // The banner is absent here: with an unusable encoding setting the message is the whole output,
  // in Shift-JIS.
  EXPECT_EQ(bad.out, SjisLines({"環境変数 KAB_CONSOLE_ENCODING には sjis か utf-8 を指定してください."}));

  kabtest::RunResult utf8 = kabtest::Run(kabtest::Program("KABREV"), {"novel", "57193106"},
                                         Options(dir.path(), {{"KAB_CONSOLE_ENCODING", "utf-8"}}));
  EXPECT_EQ(utf8.exit_code, 0);
  EXPECT_EQ(utf8.out,
            ";KAB逆コンパイラ(DOS版) v1.00\r\n;Copyright (C) 2026 the KAB developers\r\n\r\n"
            "TITLE=T\r\n\r\n#S\r\na\r\n");
}

// ---------------------------------------------------------------------------------------------
// What a decompiled novel looks like.

TEST(KabrevOutput, WritesHeaderAndEveryBlockAsSource) {
  TempDir dir;
  HandNovel n;
  n.title = Sjis("テスト物語");
  n.variables[0] = {Sjis("名前"), Sjis("太郎")};
  n.variables[2] = {Sjis("年齢"), ""};
  // The prompt decides, not the value: no %4 line appears below. %3 above has a prompt and an
  // empty value and does get its line, ending in the comma.
  n.variables[3] = {"????", "ignored"};
  n.variables[8] = {"ABCDEFGHIJKLMNOPQRST", "0123456789abcdefXYZ"};  // readers keep 16 bytes
  n.version = 20105;
  // A record holding one blank stands for an empty line and comes out as one; the other records
  // come out unchanged, whatever command they hold.
  n.blocks = {
      {"START",
       {"!001", "?002", "!A+", Sjis("本文です。"), " ", Sjis("%1さん"), ">COL=3", ">WAV=%P%door.wav", "?001",
        Sjis("行く"), "GO", "?NOT001", Sjis("戻る"), "?A=B,kabx", "START", "?END"}},
      {"GO", {"@NOWAIT", "?END", "?A=B,kabx", "kabx"}},
      {"kabx", {"?003", "/"}},
      {Sjis("終"), {" ", ";x", "/"}},
  };
  n.Build().WriteTo(dir / "novel");

  Outcome r = Decompile({(dir / "novel").string(), "57193106"});
  EXPECT_EQ(r.exit_code, 0);
  // The header has its own order, title, variables, version, and not that of the files, where
  // KABVER stands in the index before KABALTER. An empty line precedes each block name.
  EXPECT_EQ(r.out, BannerAnd({
                       "TITLE=テスト物語",
                       "%1=名前,太郎",
                       "%3=年齢,",
                       "%9=ABCDEFGHIJKLMNOP,0123456789abcdef",
                       "VERSION=1.05",
                       "",
                       "#START",
                       "!001",
                       "?002",
                       "!A+",
                       "本文です。",
                       "",
                       "%1さん",
                       ">COL=3",
                       ">WAV=%P%door.wav",
                       "?001",
                       "行く",
                       "GO",
                       "?NOT001",
                       "戻る",
                       "?A=B,kabx",
                       "START",
                       "?END",
                       "",
                       "#GO",
                       "@NOWAIT",
                       "?END",
                       "?A=B,kabx",
                       "kabx",
                       "",
                       "#kabx",
                       "?003",
                       "/",
                       "",
                       "#終",
                       "",
                       ";x",
                       "/",
                   }));
}

TEST(KabrevOutput, VersionLineFollowsKabver) {
  struct Case {
    std::optional<int32_t> version;
    std::vector<std::string> header;
  };
  // A missing KABVER and the value 10000 both give no VERSION line. The other values here show
  // their last four digits as hundredths: 150 is 1.50, 9999 is 99.99, and 20000 is 0.00, which
  // still gets its line.
  const std::vector<Case> cases = {
      {std::nullopt, {"TITLE=T"}},          {10000, {"TITLE=T"}},
      {150, {"TITLE=T", "VERSION=1.50"}},   {20000, {"TITLE=T", "VERSION=0.00"}},
      {9999, {"TITLE=T", "VERSION=99.99"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.value_or(-1));
    HandNovel n;
    n.version = c.version;
    n.blocks = {{"A", {"x", " "}}, {"B", {"/"}}};
    n.Build().WriteTo(dir / "novel");
    std::vector<std::string> lines = c.header;
    for (const char* line : {"", "#A", "x", "", "", "#B", "/"}) lines.push_back(line);
    Outcome r = Decompile({(dir / "novel").string(), "57193106"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, BannerAnd(lines));
  }
}

TEST(KabrevOutput, RecordsOfEveryLengthInALargeNovel) {
  // Some hundred kilobytes of source: records of every length 0 to 255, each of its own bytes.
  HandNovel n;
  n.blocks.clear();
  std::vector<std::string> expected = {"TITLE=T"};
  for (int b = 0; b < 700; ++b) {
    std::vector<std::string> records;
    expected.push_back("");
    expected.push_back("#K" + std::to_string(b));
    for (int r = 0; r < 3; ++r) {
      // b * 3 + r runs from 0 to 2099, so each length from 0 to 255 comes up at least eight times.
      size_t length = size_t(b * 3 + r) % 256;
      std::string record(length, char('A' + (b + r) % 26));
      // The output must not pair this byte with the CR that follows it.
      if (length > 2) record.back() = char(0x82);  // a lead byte at the end of a record
      records.push_back(record);
      expected.push_back(record);
    }
    n.blocks.push_back({"K" + std::to_string(b), records});
  }
  TempDir dir;
  n.Build().WriteTo(dir / "novel");
  Outcome r = Decompile({(dir / "novel").string(), "57193106"});
  EXPECT_EQ(r.exit_code, 0);
  std::string want = BannerAnd({});
  for (const std::string& line : expected) want += line + "\r\n";
  // Sizes first, and then a bare truth check: EXPECT_EQ on the strings would print hundreds of
  // kilobytes on a failure.
  ASSERT_EQ(r.out.size(), want.size());
  EXPECT_TRUE(r.out == want);
}

TEST(KabrevOutput, ReadsEveryNameOfThePair) {
  TempDir dir;
  kabtest::fs::create_directory(dir / "my.dir");
  HandNovel().Build().WriteTo(dir / "my.dir" / "novel");  // lower-case .kab and .kaj
  HandNovel upper;
  upper.Build();
  kabtest::WriteFile(dir / "my.dir" / "UP.KAB", upper.kab);
  kabtest::WriteFile(dir / "my.dir" / "UP.KAJ", upper.kaj);

  struct Case {
    const char* cwd;
    const char* path;
  };
  // The last part of the path loses everything from its first dot, so novel.x.y and novel.KAJ both
  // lead to novel, while the dot in my.dir stays. Case is ignored, as in NOVEL and up, and a
  // backslash separates like a slash.
  const std::vector<Case> cases = {
      {"", "my.dir/novel"},    {"", "my.dir/novel.KAB"},  {"", "my.dir/novel.kab"}, {"", "my.dir/novel.KAJ"},
      {"", "my.dir/NOVEL"},    {"", "my.dir\\novel.txt"}, {"", "my.dir/novel.x.y"}, {"my.dir", "novel"},
      {"my.dir", "Novel.Kab"}, {"my.dir", "up"},          {"my.dir", "UP.kaj"},     {"", "./my.dir//novel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    kabtest::RunResult r =
        kabtest::Run(kabtest::Program("KABREV"), {c.path, "57193106"}, Options(dir.path() / c.cwd));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, BannerAnd(kTinySource));
  }
}

// The pair is found by the reader's rule, so that KABREV opens the novel the reader opens. "ア" is
// 0x83 0x41 in CP932 and 0x83 0x61 is another character: folding every byte would take one for the
// other.
TEST(KabrevOutput, FindsThePairAsTheReaderDoes) {
  struct Case {
    const char* what;
    std::string written;  // the stem the pair is written under, inside a fresh directory
    std::string typed;
    bool found;
  };
  // 41 and 61 hex are the ASCII codes of A and a. As second bytes after 83 they must not be
  // folded, but the a and b around the character in the fourth row must be; a search that does not
  // track lead bytes fails one or the other.
  const std::vector<Case> cases = {
      {"second byte in another case is another character", "\x83\x61", "\x83\x41", false},
      {"double-byte name as written, extension in another case", "\x83\x41", "\x83\x41", true},
      {"name written in UTF-8", "ア", "\x83\x41", true},
      {"ASCII case ignored before and after a double-byte character", "a\x83\x41" "b", "A\x83\x41" "B", true},
      {"directory part in another case", "Sub/Novel", "sub\\NOVEL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory per case: the second case leaves a pair that the third, with the same
    // typed name, would find.
    TempDir dir;
    kabtest::fs::create_directories((dir / c.written).parent_path());
    HandNovel().Build().WriteTo(dir / c.written);
    kabtest::RunResult r = kabtest::Run(kabtest::Program("KABREV"), {c.typed, "57193106"}, Options(dir.path()));
    if (c.found) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, BannerAnd(kTinySource));
    } else {
      EXPECT_EQ(r.exit_code, 255);
      // The typed name is already CP932 bytes and is added as it is; Sjis() takes UTF-8.
      EXPECT_EQ(r.out, SjisLines(kBanner) + Sjis("ファイルが見つかりません : ") + c.typed + ".KAB, *.KAJ\r\n");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged compiled novels: the banner and one message, exit code 255, never a partial source.

const std::string kOutOfRange = "KAJファイルの位置がKABファイルの範囲外です";
// Also the message for two blocks at the same offset: offsets must rise strictly.
const std::string kBackwards = "KAJファイルの位置が順に並んでいません";
const std::string kPastEnd = "KABファイルのレコードがファイルの終わりを越えています";
// A record that runs past both its block and the file gets the message for the end of the file
// instead.
const std::string kPastBlock = "KABファイルのレコードがブロックの終わりを越えています";
const std::string kNoAlter = "KABALTERブロックがありません";
const std::string kNoPassword = "パスワードのレコードがありません";
// This message also meets a protected novel whose KABPASS entry is gone, as its password record is
// then data that nothing points to.
const std::string kTrailing = "KABファイルの末尾に余分なデータがあります";
const std::string kIndexLength = "KAJファイルの長さが13の倍数ではありません";
const std::string kIndexName = "KAJファイルのブロック名の長さが8を超えています";

std::string Damaged(const std::string& reason) {
  return BannerAnd({"KABファイルが壊れています : " + reason});
}

// PatchedBytesAtKnownOffsets counts on this layout: a change to these records moves the offsets it
// writes to. Without a password the record file ends with the title.
HandNovel ThreeBlocks(std::optional<std::string> password) {
  HandNovel n;
  n.blocks = {{"A", {"one", " ", "two"}}, {"B", {"?001", "/"}}, {"C", {"/"}}};
  // The empty value is a record of one byte, its length 0. The variable section thus takes 2 + 1
  // bytes for %1 and 80 for the other eight, and the title follows at 19 + 83 = 102.
  n.variables[0] = {"p", ""};
  n.password = std::move(password);
  return n.Build();
}

TEST(KabrevDamage, EveryPrefixOfTheRecordFile) {
  TempDir dir;
  for (bool with_password : {false, true}) {
    SCOPED_TRACE(with_password ? "with password" : "without password");
    HandNovel n = ThreeBlocks(with_password ? std::optional<std::string>("pw") : std::nullopt);
    kabtest::WriteFile(dir / "novel.kaj", n.kaj);
    size_t password_at = with_password ? size_t(n.password_offset) : n.kab.size();
    for (size_t length = 0; length < n.kab.size(); ++length) {
      SCOPED_TRACE(length);
      kabtest::WriteFile(dir / "novel.kab", n.kab.substr(0, length));
      // With the password the file has 107 bytes, KABALTER at 19 and KABPASS at 104. Cut to 0 to
      // 18 bytes, offset 19 is out of range; at 19 to 103 it is in range but a variable or title
      // record runs out; at 104 to 106 the password record is missing or cut. In the middle range
      // KABPASS too points past the end, but the variables are checked first.
      const std::string& reason = length < size_t(n.variables_offset) ? kOutOfRange
                                  : length < password_at              ? kPastEnd
                                                                      : kNoPassword;
      Outcome r = Decompile({(dir / "novel").string(), with_password ? "pw" : "57193106"});
      EXPECT_EQ(r.exit_code, 255);
      EXPECT_EQ(r.out, Damaged(reason));
    }
  }
}

TEST(KabrevDamage, EveryPrefixOfTheIndex) {
  TempDir dir;
  for (bool with_password : {false, true}) {
    SCOPED_TRACE(with_password ? "with password" : "without password");
    HandNovel n = ThreeBlocks(with_password ? std::optional<std::string>("pw") : std::nullopt);
    kabtest::WriteFile(dir / "novel.kab", n.kab);
    // Six entries with a password, five without. A cut inside an entry is found by the length
    // alone; a cut between entries loses KABALTER, except when only KABPASS, the last of six, is
    // gone.
    size_t entries = n.kaj.size() / 13;
    for (size_t length = 0; length < n.kaj.size(); ++length) {
      SCOPED_TRACE(length);
      kabtest::WriteFile(dir / "novel.kaj", n.kaj.substr(0, length));
      // Cut by KABPASS alone, the index of a protected novel would read as one without password.
      const std::string& reason = length % 13 != 0                              ? kIndexLength
                                  : with_password && length / 13 == entries - 1 ? kTrailing
                                                                                : kNoAlter;
      Outcome r = Decompile({(dir / "novel").string(), "57193106"});
      EXPECT_EQ(r.exit_code, 255);
      EXPECT_EQ(r.out, Damaged(reason));
    }
  }
}

TEST(KabrevDamage, PatchedBytesAtKnownOffsets) {
  // Layout of ThreeBlocks("pw"): index entries A(0) B(10) C(17) KABVER KABALTER(19) KABPASS;
  // records "one" at 0, " " at 4, "two" at 6, "?001" at 10, "/" at 15, "/" at 17.
  HandNovel good = ThreeBlocks("pw");
  ASSERT_EQ(good.variables_offset, 19);
  const int32_t size = int32_t(good.kab.size());
  const size_t title_at = size_t(good.password_offset) - 2;  // title "T": length byte, one byte
  struct Patch {
    const char* what;
    bool in_index;
    size_t offset;
    std::string bytes;  // replaces the bytes at offset; a 4-byte value when built by Value()
    const std::string& reason;
  };
  auto value = [](int32_t v) {
    std::string b(4, '\0');
    PutInt32(b, 0, v);
    return b;
  };
  // Field 0 is the name length, 1 to 8 the name, 9 the value: entry(4, 9) is 61, where the offset
  // of KABALTER is stored.
  auto entry = [](size_t k, size_t field) { return k * 13 + field; };
  // Renaming KABVER turns its 10000 into a block offset in a file of 107 bytes. Length 5 at offset
  // 6 reaches through byte 11, into block B at 10. An offset equal to the file size is still in
  // range, so KABPASS at 107 reports the missing record and at 108 the range.
  const std::vector<Patch> patches = {
      {"name length 9", true, entry(1, 0), "\x09", kIndexName},
      {"block offset past the end", true, entry(1, 9), value(size + 1), kOutOfRange},
      {"negative block offset", true, entry(1, 9), value(-5), kOutOfRange},
      {"two blocks at one offset", true, entry(2, 9), value(10), kBackwards},
      {"block before its predecessor", true, entry(1, 9), value(0), kBackwards},
      {"KABALTER past the end", true, entry(4, 9), value(size + 1), kOutOfRange},
      {"KABALTER before the last block", true, entry(4, 9), value(17), kBackwards},
      {"KABALTER renamed", true, entry(4, 1), "X", kNoAlter},
      {"KABVER renamed: its value read as an offset", true, entry(3, 6), "X", kOutOfRange},
      {"KABPASS renamed", true, entry(5, 1), "X", kTrailing},
      {"KABPASS at the end", true, entry(5, 9), value(size), kNoPassword},
      {"KABPASS past the end", true, entry(5, 9), value(size + 1), kOutOfRange},
      {"record across the next block", false, 6, "\x05", kPastBlock},
      {"record past the end", false, 17, "\xFF", kPastEnd},
      {"title past the end", false, title_at, "\xFF", kPastEnd},
      {"password record past the end", false, size_t(good.password_offset), "\x09", kNoPassword},
  };
  TempDir dir;
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    std::string kab = good.kab, kaj = good.kaj;
    std::string& target = p.in_index ? kaj : kab;
    target.replace(p.offset, p.bytes.size(), p.bytes);
    kabtest::WriteFile(dir / "novel.kab", kab);
    kabtest::WriteFile(dir / "novel.kaj", kaj);
    // Right and wrong password give the same message, so the damage is found before the password
    // is compared.
    for (const char* password : {"pw", "wrong"}) {
      Outcome r = Decompile({(dir / "novel").string(), password});
      EXPECT_EQ(r.exit_code, 255);
      EXPECT_EQ(r.out, Damaged(p.reason));
    }
  }
}

TEST(KabrevDamage, EntriesAfterTheCapacityAreNotLoaded) {
  // 8003 story entries fill the decompiler's index; KABVER and KABALTER after them stay unread.
  HandNovel n;
  n.blocks.clear();
  // With 8001 entries KABALTER would be the 8003rd and still fit, so the number must not be
  // lowered that far.
  for (int i = 0; i < 8003; ++i) n.blocks.push_back({"B" + std::to_string(i), {"/"}});
  n.Build();
  TempDir dir;
  n.WriteTo(dir / "novel");
  Outcome r = Decompile({(dir / "novel").string(), "57193106"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, Damaged(kNoAlter));
}

// ---------------------------------------------------------------------------------------------
// Real compiled novels, cut.

const char* kSmallSource =
    "TITLE=Cut\r\nVERSION=1.2\r\n%1=Name,Taro\r\n#A\r\nHello\r\n\r\n?001\r\nGo\r\nB\r\n?END\r\n#B\r\nEnd\r\n/"
    "\r\n";

struct Compiled {
  std::string kab, kaj;
};

// Leaves novel.kab and novel.kaj in dir, where they replace earlier ones, and returns their bytes
// for cutting. An extra argument goes after the source name, as the password.
Compiled CompileSmall(const TempDir& dir, const std::vector<std::string>& extra_args) {
  kabtest::WriteFile(dir / "novel.txt", kSmallSource);
  std::vector<std::string> args = {"novel.txt"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  kabtest::RunResult r = kabtest::Run(kabtest::Program("KABMAKER"), args, Options(dir.path()));
  EXPECT_EQ(r.exit_code, 0) << "KABMAKER failed";
  return {kabtest::ReadFile(dir / "novel.kab"), kabtest::ReadFile(dir / "novel.kaj")};
}

// Differs from kSmallSource in that the variables come before the version and an empty line is set
// before #B. The VERSION line must stay at index 2, where the next test removes it.
const std::vector<std::string> kSmallDecompiled = {
    "TITLE=Cut", "%1=Name,Taro", "VERSION=1.2", "", "#A", "Hello", "", "?001", "Go", "B", "?END",
    "",          "#B",           "End",         "/"};

TEST(KabrevDamage, CompiledNovelsWithIndexEntriesCut) {
  TempDir dir;
  Compiled locked = CompileSmall(dir, {"secret"});
  ASSERT_EQ(locked.kaj.size(), 5u * 13);  // A, B, KABVER, KABALTER, KABPASS
  const std::string stem = (dir / "novel").string();

  Outcome whole = Decompile({stem, "secret"});
  EXPECT_EQ(whole.exit_code, 0);
  EXPECT_EQ(whole.out, BannerAnd(kSmallDecompiled));

  // Without its KABPASS entry the novel must not open with the unlock code.
  kabtest::WriteFile(dir / "novel.kaj", locked.kaj.substr(0, 4 * 13));
  for (const char* password : {"57193106", "secret"}) {
    Outcome r = Decompile({stem, password});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, Damaged(kTrailing));
  }
  kabtest::WriteFile(dir / "novel.kaj", locked.kaj.substr(0, 3 * 13));
  EXPECT_EQ(Decompile({stem, "secret"}).out, Damaged(kNoAlter));

  // Without KABVER the last block still ends where KABALTER begins; only the version is lost.
  kabtest::WriteFile(dir / "novel.kaj", locked.kaj.substr(0, 2 * 13) + locked.kaj.substr(3 * 13));
  Outcome no_version = Decompile({stem, "secret"});
  EXPECT_EQ(no_version.exit_code, 0);
  std::vector<std::string> expected = kSmallDecompiled;
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(no_version.out, BannerAnd(expected));

  Compiled open = CompileSmall(dir, {});
  ASSERT_EQ(open.kaj.size(), 4u * 13);
  kabtest::WriteFile(dir / "novel.kaj", open.kaj.substr(0, 3 * 13));
  EXPECT_EQ(Decompile({stem, "57193106"}).out, Damaged(kNoAlter));
  // A password record appended to an open novel is data after the variable section.
  kabtest::WriteFile(dir / "novel.kaj", open.kaj);
  // No KABPASS entry points to these three bytes, so they are not taken for a password.
  kabtest::WriteFile(dir / "novel.kab", open.kab + Record(PasswordRecord("pw", 4649)));
  EXPECT_EQ(Decompile({stem, "57193106"}).out, Damaged(kTrailing));
}

}  // namespace

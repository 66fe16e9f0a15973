#include "decompiler/decompiler.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include "file_io/file_io.h"
#include "formats/block_index.h"
#include "formats/bytes.h"
#include "formats/cp932.h"
#include "formats/novel_file.h"
#include "formats/novel_layout.h"
#include "formats/records.h"
#include "console/settings.h"
#include "formats/message_table.h"
#include "platform/dos_path.h"

namespace kab {

namespace {

// Every text KABREV prints, once, exactly as printed.
enum class Msg {
  kBannerTitle,
  kBannerCredit,
  kUsage,
  kKeyNumber,
  kNotFound,
  kNotFoundSuffix,
  kWrongPassword,
  kDamaged,
  kCannotRead,
  kNoUtf8RoundTrip,
  kCount,
};

constexpr MessageEntry<Msg> kMessages[] = {
    {Msg::kBannerTitle, ";KAB逆コンパイラ(DOS版) v1.00"},
    {Msg::kBannerCredit, ";Copyright (C) 2026 the KAB developers"},
    {Msg::kUsage, "Usage : KABREV KABファイル名 パスワード [鍵数字]"},
    {Msg::kKeyNumber, "鍵数字には 256 ～ 32000 の整数を指定してください."},
    {Msg::kNotFound, "ファイルが見つかりません : "},
    {Msg::kNotFoundSuffix, ".KAB, *.KAJ"},
    {Msg::kWrongPassword, "パスワードが違います"},
    {Msg::kDamaged, "KABファイルが壊れています : "},
    {Msg::kCannotRead, " を読み込めません : "},
    {Msg::kNoUtf8RoundTrip, "UTF-8 では元のバイトに戻らない文字があります. KAB_SOURCE_ENCODING=sjis で書き出してください."},
};
static_assert(InLabelOrder(kMessages));

BytesView Text(Msg msg) { return ShiftJisText<kMessages>(msg); }

constexpr std::string_view kHelp =
    "Usage: KABREV [OPTIONS] NOVEL PASSWORD [KEY] > SOURCE\n"
    "Writes a compiled novel (NOVEL.KAB and NOVEL.KAJ, in any letter case; NOVEL may carry an\n"
    "extension) back out as novel source on standard output.\n"
    "\n"
    "  PASSWORD   the novel's password, or the unlock code (KAB_UNLOCK_CODE) for a novel compiled\n"
    "             without one; a password that begins with \"--\" goes after \"--\"\n"
    "  KEY        the key number it was compiled with (default KAB_DEFAULT_KEY, 4649)\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end of the options\n"
    "\n"
    "Settings: KAB_SOURCE_ENCODING (utf-8 writes the source in UTF-8, sjis in Shift-JIS, auto as\n"
    "the console), KAB_UNLOCK_CODE, KAB_DEFAULT_KEY, KAB_CONSOLE_ENCODING.\n"
    "Exit status: 0 when the source was written, 2 for a refused option, 255 for any other error.\n"
    "The manual: man KABREV.\n";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The compiled novel's path cut into its directory part and its name part, as typed: the last
// separator before the final character ends the directory part, and the name part loses
// everything from its first period, so "a.b/novel.txt" names a.b/novel.KAB.
struct NovelPath {
  Bytes directory;
  Bytes name;
};

NovelPath SplitNovelPath(BytesView path) {
  NovelPath p;
  size_t cut = 0;
  for (size_t i = 0; i + 1 < path.size(); ++i)
    if (IsSeparator(path[i])) cut = i + 1;
  p.directory = Bytes(path.substr(0, cut));
  BytesView name = path.substr(cut);
  p.name = Bytes(StemOf(name));
  return p;
}

// Records are copied in whole blocks of kCopyBlock bytes (SourceWriter::Records), reading up to
// that far past a record's end: the record file is read with kPadding zero bytes behind it.
constexpr size_t kCopyBlock = 64;
constexpr size_t kPadding = 2 * kCopyBlock;

// Gathers source lines into chunks of some kilobytes and hands each chunk to the console in one
// call: one call a line costs more than the rest of the decompiler, and a buffer of the whole
// source would cost page faults on megabytes.
class SourceWriter {
 public:
  explicit SourceWriter(Console& console)
      : console_(console), data_(std::make_unique_for_overwrite<char[]>(kCapacity + kSlack)) {}
  ~SourceWriter() { Flush(); }
  SourceWriter(const SourceWriter&) = delete;
  SourceWriter& operator=(const SourceWriter&) = delete;

  // A line is at most "TITLE=" and 255 bytes, far below the chunk size.
  void Line(BytesView first, BytesView second = {}) {
    if (size_ + first.size() + second.size() + 2 > kCapacity) Flush();
    char* out = data_.get() + size_;
    if (!first.empty()) std::memcpy(out, first.data(), first.size());
    out += first.size();
    if (!second.empty()) std::memcpy(out, second.data(), second.size());
    out += second.size();
    *out++ = '\r';
    *out++ = '\n';
    size_ = size_t(out - data_.get());
  }

  // The records of a checked block (CheckNovelLayout) of a FileBytes buffer, one line each, the
  // blank record as an empty line. Records are short and of every length; copying whole blocks of
  // kCopyBlock bytes, past the record's end into the file's padding and the chunk's slack, avoids
  // a branch or a library call a record. The position is kept in a local: stores through char
  // pointers would otherwise make the compiler reload the members after every byte written.
  [[gnu::noinline]] void Records(const StoryBlock& block, BytesView record_file) {
    // A record of L bytes gives at most L + 2 bytes of source, so a block gives at most three
    // times its size: a block that fits so is copied without a check a record.
    const size_t bytes = size_t(block.end - block.start);
    if (size_ + 3 * bytes > kCapacity) Flush();
    if (3 * bytes > kCapacity) return LargeBlockRecords(block, record_file);
    char* out = data_.get() + size_;
    const char* p = record_file.data() + block.start;
    const char* const end = record_file.data() + block.end;
    while (p < end) {
      const size_t length = static_cast<uint8_t>(*p++);
      for (size_t i = 0; i < length; i += kCopyBlock) std::memcpy(out + i, p + i, kCopyBlock);
      out += (length == 1 && *p == ' ') ? 0 : length;
      *out++ = '\r';
      *out++ = '\n';
      p += length;
    }
    size_ = size_t(out - data_.get());
  }

  void LargeBlockRecords(const StoryBlock& block, BytesView record_file) {
    char* const base = data_.get();
    char* const limit = base + kCapacity;
    char* out = base + size_;
    WalkBlock(block, record_file, [&](BytesView record) {
      if (out + record.size() + 2 > limit) {
        size_ = size_t(out - base);
        Flush();
        out = base;
      }
      for (size_t i = 0; i < record.size(); i += kCopyBlock)
        std::memcpy(out + i, record.data() + i, kCopyBlock);
      out += record == kBlankRecord ? 0 : record.size();
      *out++ = '\r';
      *out++ = '\n';
    });
    size_ = size_t(out - base);
  }

  void Flush() {
    if (size_ == 0) return;
    console_.WriteLines(BytesView(data_.get(), size_));
    size_ = 0;
  }

 private:
  static constexpr size_t kCapacity = 32 * 1024;
  static constexpr size_t kSlack = kMaxRecordLength + kCopyBlock + 2;
  Console& console_;
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

void WriteHeader(SourceWriter& source, const BlockIndex& index, const VariableSection& variables) {
  source.Line("TITLE=", variables.title);
  for (size_t n = 0; n < kVariableCount; ++n) {
    if (variables.prompts[n] == kUndefinedVariable) continue;
    const char head[] = {'%', char('1' + n), '='};
    source.Line(Concat({BytesView(head, 3), variables.prompts[n], ","}), variables.values[n]);
  }
  if (std::optional<Bytes> version = FormatVersion(FindBlock(index, kVersionBlock)))
    source.Line("VERSION=", *version);
}

// The compiler cuts fields by bytes: a prompt or an initial value to 16, the title of a TITLE=
// line to 248, a line to 255. A cut through a double-byte character leaves its first byte alone at
// the end, which no UTF-8 text can carry. Completed by a second byte that makes a character which
// converts there and back, the field is cut back to the very same bytes when compiled again; a
// field that was not cut is left as it is (and refused later if it cannot be written).
constexpr size_t kTitleFromHeader = 248;

bool EndsInLoneLeadByte(BytesView field) {
  size_t i = 0;
  while (i < field.size()) i += IsLeadByte(field[i]) ? 2 : 1;
  return i > field.size();
}

Bytes CompleteCutCharacter(BytesView field, size_t limit) {
  Bytes out(field);
  if (field.size() != limit || !EndsInLoneLeadByte(field)) return out;
  for (int trail = 0x40; trail <= 0xFC; ++trail) {
    const char pair[] = {field.back(), char(trail)};
    if (Utf8ToCp932(Cp932ToUtf8(BytesView(pair, 2))) == BytesView(pair, 2)) {
      out += char(trail);
      break;
    }
  }
  return out;
}

VariableSection WithCutCharactersCompleted(VariableSection variables) {
  variables.title = CompleteCutCharacter(variables.title, kTitleFromHeader);
  for (size_t n = 0; n < kVariableCount; ++n) {
    variables.prompts[n] = CompleteCutCharacter(variables.prompts[n], kVariableFieldLength);
    variables.values[n] = CompleteCutCharacter(variables.values[n], kVariableFieldLength);
  }
  return variables;
}

// The lines of a source, a record's line of 255 bytes completed as above.
Bytes WithCutLinesCompleted(BytesView source) {
  Bytes out;
  out.reserve(source.size() + source.size() / 64);
  for (size_t start = 0; start < source.size();) {
    size_t end = source.find("\r\n", start);
    if (end == BytesView::npos) end = source.size();
    out += CompleteCutCharacter(source.substr(start, end - start), kMaxRecordLength);
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

// record_file is the view of a FileBytes buffer (SourceWriter::Records copies into its padding).
void WriteBlocks(SourceWriter& source, const std::vector<StoryBlock>& blocks, BytesView record_file) {
  for (const StoryBlock& block : blocks) {
    source.Line("");
    source.Line("#", block.name);
    source.Records(block, record_file);
  }
}

Bytes DamageMessage(const FormatError& e) { return Concat({Text(Msg::kDamaged), DamageText(e.damage())}); }

Bytes ReadFailure(BytesView typed, const IoError& e) {
  return Concat({typed, Text(Msg::kCannotRead), e.reason()});
}

}  // namespace

int RunKabrev(const std::vector<std::string>& command_line, Console& console) {
  const CommandLine line = ParseCommandLine(command_line, {});
  if (std::optional<int> answered = AnswerCommonOptions(line, console, "KABREV", kHelp)) return *answered;
  const std::vector<std::string>& args = line.arguments;
  // The banner's lines are comments of the source written, so they take its encoding too: a source
  // asked for in UTF-8 is UTF-8 from its first byte, and one asked for in Shift-JIS stays Shift-JIS
  // on a UTF-8 terminal.
  std::optional<SourceEncoding> encoding = SourceEncodingFromSetting(std::getenv("KAB_SOURCE_ENCODING"));
  if (encoding == SourceEncoding::kUtf8) console.SetEncoding(ConsoleEncoding::kUtf8);
  if (encoding == SourceEncoding::kSjis) console.SetEncoding(ConsoleEncoding::kSjis);
  std::optional<int> default_key = StartConsoleProgram(console, Text(Msg::kBannerTitle), Text(Msg::kBannerCredit));
  if (!default_key) return 255;
  if (!encoding) {
    console.WriteLine(InvalidSourceEncodingMessage());
    return 255;
  }
  std::optional<Bytes> unlock_code = UnlockCodeFromSetting(std::getenv("KAB_UNLOCK_CODE"));
  if (!unlock_code) {
    console.WriteLine(InvalidUnlockCodeMessage());
    return 255;
  }

  // Only the password is tested: with no argument at all the usage line is the answer too.
  if (args.size() < 2) {
    console.WriteLine(Text(Msg::kUsage));
    return 255;
  }
  // Cut as the compiler cuts it: a record holds at most 255 bytes.
  BytesView password = BytesView(args[1]).substr(0, std::min(args[1].size(), kMaxRecordLength));

  int key = *default_key;
  if (args.size() >= 3 && !args[2].empty()) {  // an empty argument is no key number, as for KABMAKER
    std::optional<int> given = ParseKeyNumber(args[2]);
    if (!given) {
      console.WriteLine(Text(Msg::kKeyNumber));
      return 255;
    }
    key = *given;
  }

  NovelPath path = SplitNovelPath(args[0]);
  Bytes stem = Concat({path.directory, path.name});
  Bytes record_name = Concat({stem, ".KAB"});
  Bytes index_name = Concat({stem, ".KAJ"});
  // The compiler writes .kab and .kaj while this program asks for .KAB and .KAJ. The pair is looked
  // up as the reader looks up a novel's files, so that both programs open the same pair: ASCII
  // letter case is ignored, but not in the second byte of a double-byte character.
  std::optional<fs::path> record_path = platform::FindExistingFile(record_name);
  std::optional<fs::path> index_path = record_path ? platform::FindExistingFile(index_name) : std::nullopt;
  if (!record_path || !index_path) {
    console.WriteLine(Concat({Text(Msg::kNotFound), LocaleToCp932(stem), Text(Msg::kNotFoundSuffix)}));
    return 255;
  }

  FileBytes record_file, index_file;
  BlockIndex index;
  try {
    // Mapped: read into fresh pages, a novel of megabytes cost a fifth of the run in their faults.
    index_file = FileBytes::Map(*index_path, kMaxDecompilerIndexFileSize);
    record_file = FileBytes::Map(*record_path, kMaxRecordFileSize, kPadding);
  } catch (const IoError& e) {
    bool index_failed = e.path() == *index_path;
    console.WriteLine(ReadFailure(LocaleToCp932(index_failed ? index_name : record_name), e));
    return 255;
  }

  // The whole novel is checked before the password and before anything of it is written: the
  // password record can only be read safely from a sound layout, a lost KABPASS entry must not
  // let the unlock code in, and a damaged novel gives one message instead of a partial source.
  NovelLayout novel;
  try {
    index = ParseBlockIndex(index_file.view(), kDecompilerIndexCapacity);
    novel = CheckNovelLayout(index, record_file.view());
  } catch (const FormatError& e) {
    console.WriteLine(DamageMessage(e));
    return 255;
  }
  // A file cut short under the run (they are mapped) is reported as unreadable, not read on.
  auto record_file_changed = [&] {
    if (!index_file.changed() && !record_file.changed()) return false;
    const bool index_changed = index_file.changed();
    console.WriteLine(ReadFailure(LocaleToCp932(index_changed ? index_name : record_name),
                                  IoError(index_changed ? *index_path : *record_path, EIO, kFileChanged)));
    return true;
  };
  if (record_file_changed()) return 255;

  bool accepted = novel.password_record ? PasswordMatches(*novel.password_record, password, key)
                                        : password == *unlock_code;
  if (!accepted) {
    console.WriteLine(Text(Msg::kWrongPassword));
    return 255;
  }

  if (encoding == SourceEncoding::kUtf8) {
    // A source that is to compile back to the same bytes: some CP932 codes share one character
    // with another code (the NEC and IBM rows) and come back as the other, so the whole source is
    // made first and written only when every byte survives the way there and back.
    Console sjis(-1, ConsoleEncoding::kSjis);
    {
      SourceWriter source(sjis);
      WriteHeader(source, index, WithCutCharactersCompleted(novel.variables));
      WriteBlocks(source, novel.blocks, record_file.view());
    }
    const Bytes text = WithCutLinesCompleted(sjis.captured());
    const std::string utf8 = Cp932ToUtf8(text);
    if (Utf8ToCp932(utf8) != text) {
      console.WriteLine(Text(Msg::kNoUtf8RoundTrip));
      return 255;
    }
    console.WritePlain(utf8);
  } else {
    SourceWriter source(console);
    WriteHeader(source, index, novel.variables);
    WriteBlocks(source, novel.blocks, record_file.view());
  }
  if (record_file_changed()) return 255;
  console.Flush();
  return 0;
}

}  // namespace kab

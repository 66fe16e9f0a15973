#include "compiler/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/main_pass.h"
#include "compiler/compilation.h"
#include "compiler/diagnostics.h"
#include "compiler/jump_check.h"
#include "compiler/source_encoding.h"
#include "file_io/file_io.h"
#include "formats/cp932.h"
#include "console/settings.h"
#include "platform/storage.h"
#include "reader/record_files.h"

namespace kab {

namespace {

constexpr int kExitFailure = 255;
constexpr int kExitUsage = 2;
// --strict: the novel was written, but it holds what an author must fix first.
constexpr int kExitFindings = 1;

constexpr KnownOption kOptions[] = {{"keep-slots", false}, {"diagnostics", true}, {"strict", false}};

constexpr std::string_view kHelp =
    "Usage: KABMAKER [OPTIONS] SOURCE [PASSWORD [KEY]]\n"
    "Compiles a novel source into STEM.kab and STEM.kaj and writes fresh save slots STEM.D01 to\n"
    "STEM.D04 beside it (STEM: the source's name up to its file name's first period).\n"
    "\n"
    "  PASSWORD      protects the novel against KABREV; a password that begins with \"--\"\n"
    "                goes after \"--\"\n"
    "  KEY           key number 256..32000 mixed into the password (default KAB_DEFAULT_KEY,\n"
    "                4649)\n"
    "\n"
    "The outputs are written to temporary files and put in place only when the run ends without\n"
    "an error, so a failed compile leaves the last good novel as it was.\n"
    "\n"
    "Options:\n"
    "  --keep-slots  leave existing save slots (STEM.D01 to STEM.D04) as they are\n"
    "  --diagnostics=gnu\n"
    "                also write every error and warning to standard error as\n"
    "                FILE:LINE: error|warning|note: TEXT in UTF-8, for editors (default:\n"
    "                KAB_DIAGNOSTICS, else classic: the report on standard output only)\n"
    "  --strict      exit with 1, the novel written all the same, when a jump names no block\n"
    "                or a line was cut to fit (default: KAB_STRICT=1; else the exit status\n"
    "                is 0 with them)\n"
    "  --help        show this help and exit\n"
    "  --version     show the version and exit\n"
    "  --            end of the options\n"
    "\n"
    "Settings: KAB_SOURCE_ENCODING (auto, sjis or utf-8: how the source is read), KAB_DIAGNOSTICS\n"
    "(classic or gnu), KAB_STRICT (0 or 1), KAB_DEFAULT_KEY, KAB_CONSOLE_ENCODING (sjis or\n"
    "utf-8: the report's).\n"
    "Exit status: 0 when the novel was written, 1 when it was written with --strict's findings,\n"
    "2 for a refused option, 255 for any other error.\n"
    "The guide: share/doc/kab/authoring.md; the manual: man KABMAKER.\n";

// On the command line "\" separates directories as "/" does.
fs::path ToFsPath(BytesView typed) {
  std::string s(typed);
  for (char& ch : s)
    if (ch == '\\') ch = '/';
  return fs::path(s);
}

// The stem is the directory part and the file-name part cut before the file-name part's first
// period; a period in a directory name does not cut it.
struct SourceName {
  // The stem is a copy, but the extension is a view into the typed name, so that string must
  // outlive this struct.
  Bytes stem;
  BytesView extension;  // what follows the file-name part's first period, empty without one
  bool has_period = false;
};

// "v1.2/novel.txt.bak" gives the stem "v1.2/novel" and the extension "txt.bak". Without a
// separator the whole text is the file name.
SourceName SplitSourceName(BytesView typed) {
  size_t slash = typed.find_last_of("/\\");
  BytesView file_name = typed.substr(slash == BytesView::npos ? 0 : slash + 1);
  BytesView stem = StemOf(file_name);
  SourceName s;
  // Everything before the file name, separator included, plus the stem: for "a/b.txt" that is 7 -
  // 5 + 1 = 3 bytes, "a/b".
  s.stem = Bytes(typed.substr(0, typed.size() - file_name.size() + stem.size()));
  // Kept apart from the extension because "novel." has a period and yet an empty extension.
  s.has_period = stem.size() < file_name.size();
  if (s.has_period) s.extension = file_name.substr(stem.size() + 1);
  return s;
}

// Outputs are named from the source's stem, so a source called novel.kab would be replaced by its
// own result. Only the first two bytes count, in either case: "kab", "KAJ" and "d01" are refused,
// and so is any longer extension that begins alike.
bool IsReservedExtension(BytesView extension) {
  Bytes two = UpperCase(extension.substr(0, std::min<size_t>(2, extension.size())));
  return two == "KA" || two == "D0";
}

Bytes IoFailureText(const IoError& e, Msg how) {
  return Concat({LocaleToCp932(e.path().string()), Text(how), LocaleToCp932(e.reason())});
}

// "novel.txt の第3行: U+1F600 は Shift-JIS にない文字です.": the character itself cannot be shown
// in a Shift-JIS report, its code point can; the GNU line, in UTF-8, shows both.
void PrintSourceProblem(Console& console, Diagnostics& diagnostics, BytesView shown_name,
                        const SourceProblem& problem) {
  // Large enough for "U+", eight hex digits and the terminating zero. Short code points are padded
  // to four digits, as in U+00E9.
  char code_point[16];
  std::snprintf(code_point, sizeof code_point, "U+%04X", unsigned(problem.code_point));
  const bool no_form = problem.kind == SourceProblem::Kind::kNoShiftJisForm;
  const BytesView message = Text(no_form ? Msg::kNoShiftJisForm : Msg::kNotUtf8);
  console.WriteLine(Concat({shown_name, Text(Msg::kSourceLinePrefix), std::to_string(problem.line_number),
                            Text(Msg::kSourceLineSuffix), no_form ? BytesView(code_point) : BytesView(), message}));
  // Emitted as UTF-8 around a text that has no Shift-JIS form: the pieces are joined after conversion.
  if (!diagnostics.on()) return;
  // Stays empty for bytes that are not UTF-8, since there is no character to show; the message
  // then stands alone.
  const std::string shown = no_form ? std::string(code_point) + " '" + problem.character + "'" : std::string();
  diagnostics.ErrorUtf8(problem.line_number, shown + Cp932ToUtf8(message));
}

// A sound, music or picture file that the reader will not find plays or shows nothing, without a
// word: the editor's list names it. Looked for by the reader's own rule (reader/record_files.h) on
// the record as the compiler writes it ("%P%" before a name when the line holds no "\\"), with the
// novel directory the source's and the current directory the compile's.
void WarnOfMissingMedia(Diagnostics& diagnostics, const std::vector<MainPass::MediaName>& names,
                        const fs::path& novel_directory) {
  if (!diagnostics.on()) return;
  const Bytes beside = novel_directory.empty() ? Bytes() : novel_directory.string() + "/";
  platform::FileStorage storage;
  storage.KeepListings(true);
  for (const MainPass::MediaName& media : names) {
    const BytesView name = media.name;
    // %n is a name known only while reading.
    if (name.empty() || name.find('%') != BytesView::npos) continue;
    const Bytes expanded = name.find('\\') == BytesView::npos ? Concat({beside, name}) : Bytes(name);
    if (!reader::MediaFileIsThere(storage, beside, expanded))
      diagnostics.WarningUtf8(media.line_number, "'" + Cp932ToUtf8(name) +
                                                     "' is not beside the novel: the reader will play or show nothing");
  }
}

// The passes over a decoded source, from the main pass to the media files: a compile in memory
// runs the same ones as KABMAKER. variables: as the reserved part wrote them (the automatic title
// set). Returns whether some jump names no block; throws CompileStop after an error report.
bool RunPasses(MainPass& pass, Console& console, Diagnostics& diagnostics, OutputFile& kaj, RecordWriter& records,
               BytesView stem, BytesView password, int key, const fs::path& novel_directory,
               VariableSection& variables) {
  pass.RunMainPass();
  pass.RunEndChecks();
  variables = pass.variables();
  WriteReservedPart(console, kaj, records, variables, pass.version(), stem, password, key);
  const bool mismatch = RunJumpCheck(console, diagnostics, pass.block_names(), pass.block_lines(),
                                     pass.block_numbers(), pass.jump_targets());
  WarnOfMissingMedia(diagnostics, pass.media_names(), novel_directory);
  return mismatch;
}

}  // namespace

int RunKabmaker(const std::vector<std::string>& command_line, Console& console) {
  return RunKabmaker(command_line, console, CompileLimits{});
}

int RunKabmaker(const std::vector<std::string>& command_line, Console& console, const CompileLimits& limits) {
  const CommandLine line = ParseCommandLine(command_line, kOptions);
  if (std::optional<int> answered = AnswerCommonOptions(line, console, "KABMAKER", kHelp)) return *answered;
  const std::vector<std::string>& args = line.arguments;
  const bool keep_slots = line.Has("keep-slots");
  std::optional<DiagnosticsFormat> format = DiagnosticsFormat::kClassic;
  if (std::optional<std::string> given = line.Value("diagnostics")) {
    format = ParseDiagnosticsFormat(*given);
    if (!format) {
      console.WriteErrorLine("KABMAKER: option '--diagnostics' takes 'classic' or 'gnu', not '" + *given + "'");
      console.WriteErrorLine("Try 'KABMAKER --help' for more information.");
      return kExitUsage;
    }
  } else if (const char* setting = std::getenv("KAB_DIAGNOSTICS")) {
    format = ParseDiagnosticsFormat(setting);
  }
  Diagnostics diagnostics(console, format.value_or(DiagnosticsFormat::kClassic), args.empty() ? "" : args[0]);
  // Every stop that is not one of the main pass's reports: its classic line, and the same as a GNU
  // line.
  auto stop = [&](BytesView text, bool about_the_source) {
    console.WriteLine(text);
    if (about_the_source)
      diagnostics.Error(0, text);
    else
      diagnostics.ProgramError(text);
    return kExitFailure;
  };

  std::optional<int> default_key = StartConsoleProgram(console, Text(Msg::kBannerTitle), Text(Msg::kBannerCredit));
  if (!default_key) {
    diagnostics.ProgramError(InvalidDefaultKeyMessage());
    return kExitFailure;
  }
  if (!format) return stop(InvalidDiagnosticsMessage(), false);
  const std::optional<bool> strict_setting = StrictFromSetting(std::getenv("KAB_STRICT"));
  if (!strict_setting) return stop(InvalidStrictMessage(), false);
  const bool strict = line.Has("strict") || *strict_setting;
  std::optional<SourceEncoding> encoding = SourceEncodingFromSetting(std::getenv("KAB_SOURCE_ENCODING"));
  if (!encoding) return stop(InvalidSourceEncodingMessage(), false);
  if (args.empty() || args[0].empty()) return stop(Text(Msg::kUsage), false);
  const Bytes& source_name = args[0];
  const Bytes password = args.size() > 1 ? args[1] : Bytes();
  int key = *default_key;
  if (args.size() > 2 && !args[2].empty()) {
    std::optional<int> given = ParseKeyNumber(args[2]);
    if (!given) return stop(Text(Msg::kKeyNumberRange), false);
    key = *given;
  }

  FileBytes source_text;
  try {
    // Mapped: a source of megabytes is read once, and reading it into fresh pages cost as much as
    // a tenth of the compile.
    source_text = FileBytes::Map(ToFsPath(source_name), kMaxSourceFileSize);
  } catch (const IoError& e) {
    // The classic report says the source is not there; a source that is there but cannot be read
    // (no permission, a FIFO, too big) says why instead.
    if (e.error_number() == ENOENT || e.error_number() == ENOTDIR)
      return stop(Concat({LocaleToCp932(source_name), Text(Msg::kSourceMissing)}), true);
    return stop(IoFailureText(e, Msg::kCannotRead), true);
  }
  SourceName name = SplitSourceName(source_name);
  if (name.has_period && IsReservedExtension(name.extension))
    return stop(Concat({LocaleToCp932(source_name), Text(Msg::kReservedExtension)}), true);

  DecodedSource decoded = DecodeSource(std::move(source_text), *encoding);
  if (decoded.problem) {
    PrintSourceProblem(console, diagnostics, LocaleToCp932(source_name), *decoded.problem);
    return kExitFailure;
  }
  const bool source_changed = decoded.changed;
  SourceLines lines(std::move(decoded.text));
  const Bytes shown_stem = LocaleToCp932(name.stem);
  console.WriteLine(Concat({shown_stem, ".KAB, ", shown_stem, Text(Msg::kCreatingSuffix)}));
  const fs::path stem_path = ToFsPath(name.stem);
  fs::path kab_path = stem_path, kaj_path = stem_path;
  kab_path += ".kab";
  kaj_path += ".kaj";

  // Nothing is put in place before the run ends without an error: a run with jump mismatches,
  // which ends with 0, writes too.
  StagedOutputs outputs;
  OutputFile* kab = nullptr;
  OutputFile* kaj = nullptr;
  try {
    kab = &outputs.Open(kab_path);
    kaj = &outputs.Open(kaj_path);
  } catch (const IoError& e) {
    return stop(IoFailureText(e, Msg::kCannotCreate), true);
  }
  RecordWriter records(*kab);
  MainPass pass(console, diagnostics, lines, *kaj, records, limits);
  bool mismatch = false;

  try {
    try {
      VariableSection variables;
      mismatch = RunPasses(pass, console, diagnostics, *kaj, records, name.stem, password, key,
                           stem_path.parent_path(), variables);
      WriteUserDataFiles(console, variables, stem_path, outputs, keep_slots);
      // What a source cut short under the compile gave is not put in place.
      if (source_changed || lines.changed())
        return stop(IoFailureText(IoError(ToFsPath(source_name), EIO, kFileChanged), Msg::kCannotRead), true);
      outputs.Commit();
    } catch (const CompileStop&) {
      return kExitFailure;
    }
  } catch (const IoError& e) {
    return stop(IoFailureText(e, Msg::kCannotWrite), true);
  }

  console.WriteLine(Text(Msg::kSeparator));
  console.WriteLine(Text(mismatch ? Msg::kJumpMismatch : Msg::kFinished));
  // The classic exit status says the novel was written; a build that must not go on with a broken
  // jump or lost text asks for --strict.
  return strict && (mismatch || pass.lines_cut() > 0) ? kExitFindings : 0;
}

CompiledInMemory CompileInMemory(BytesView source, const std::string& source_name, SourceEncoding encoding,
                                 Console& console, Diagnostics& diagnostics) {
  CompiledInMemory result;
  if (source.size() > kMaxSourceFileSize) {
    const Bytes text = IoFailureText(IoError(ToFsPath(source_name), EFBIG), Msg::kCannotRead);
    console.WriteLine(text);
    diagnostics.Error(0, text);
    return result;
  }
  SourceName name = SplitSourceName(source_name);
  if (name.has_period && IsReservedExtension(name.extension)) {
    const Bytes text = Concat({LocaleToCp932(source_name), Text(Msg::kReservedExtension)});
    console.WriteLine(text);
    diagnostics.Error(0, text);
    return result;
  }
  DecodedSource decoded = DecodeSource(FileBytes::Copy(source), encoding);
  if (decoded.problem) {
    PrintSourceProblem(console, diagnostics, LocaleToCp932(source_name), *decoded.problem);
    return result;
  }
  result.text.assign(decoded.text.view());
  SourceLines lines(std::move(decoded.text));
  OutputFile kab, kaj;
  RecordWriter records(kab);
  MainPass pass(console, diagnostics, lines, kaj, records);
  try {
    VariableSection variables;
    RunPasses(pass, console, diagnostics, kaj, records, name.stem, Bytes(), kFixedDefaultKey,
              ToFsPath(name.stem).parent_path(), variables);
    kab.Close();
    kaj.Close();
    result.compiled = true;
    result.kab = kab.memory();
    result.kaj = kaj.memory();
  } catch (const CompileStop&) {
  }
  result.variables = pass.variables();
  result.block_names = pass.block_names();
  result.block_lines = pass.block_lines();
  for (const JumpTargets::Target& target : pass.jump_targets().list())
    result.jumps.push_back({target.line_number, target.block, Bytes(target.line)});
  return result;
}

}  // namespace kab

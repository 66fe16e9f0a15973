// console: how the console programs print. Lines are Shift-JIS bytes ending in CR LF; they go out
// as those bytes unless standard output is a terminal whose locale uses UTF-8, where people would
// otherwise read garbage. KAB_CONSOLE_ENCODING=sjis or =utf-8 forces either. On a terminal (either
// encoding) control characters from the texts are shown escaped ("^[", "\u009B"); into a pipe or a
// file the bytes go out exact.
// Output is buffered and flushed at Flush() and at destruction, so a page of warnings costs one write.
// Standard error carries what is not the classic report (refused options, editor diagnostics) as
// UTF-8 lines ending in LF; each goes out at once, after the report printed before it, with its
// control characters escaped when standard error is a terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/options.h"
#include "formats/bytes.h"

namespace kab {

enum class ConsoleEncoding { kSjis, kUtf8 };

struct ConsoleChoice {
  ConsoleEncoding encoding = ConsoleEncoding::kSjis;
  bool setting_invalid = false;  // KAB_CONSOLE_ENCODING held something unknown
  bool terminal = false;         // escape control characters (see EscapeControlsUtf8)
};

// Decides from KAB_CONSOLE_ENCODING (null when unset), whether fd is a terminal and the locale.
ConsoleChoice ChooseConsoleEncoding(const char* setting, bool is_terminal, bool locale_is_utf8);
// The same for standard output of this process; calls setlocale(LC_CTYPE, "").
ConsoleChoice ChooseStdoutEncoding();

class Console {
 public:
  // fd -1 collects into captured() instead, for tests and benchmarks; error_fd -1 into
  // captured_errors(). to_terminal escapes the control characters of what is written, keeping only
  // the CR LF that ends each line.
  Console(int fd, ConsoleEncoding encoding, int error_fd = -1, bool to_terminal = false)
      : fd_(fd), error_fd_(error_fd), encoding_(encoding), to_terminal_(to_terminal) {}
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void WriteLine(BytesView sjis);  // appends CR LF
  // Whole lines that already end in CR LF, many at once.
  void WriteLines(BytesView sjis_lines);
  // Text as it stands (ASCII or UTF-8, with its own line ends): --help and --version.
  void WritePlain(std::string_view text);
  // One UTF-8 line to standard error; LF is appended.
  void WriteErrorLine(std::string_view utf8);
  void Flush();
  const Bytes& captured() const { return buffer_; }
  const std::string& captured_errors() const { return errors_; }
  ConsoleEncoding encoding() const { return encoding_; }
  // Before the first line: a program whose output is a file's content decides its encoding.
  void SetEncoding(ConsoleEncoding encoding) { encoding_ = encoding; }

 private:
  void WriteAll(BytesView bytes);
  static void WriteAllTo(int fd, BytesView bytes);
  int fd_;
  int error_fd_;
  ConsoleEncoding encoding_;
  bool to_terminal_;
  Bytes buffer_;
  std::string errors_;
};

// What --version prints: "PROGRAM (KAB) VERSION", the copyright and the licence.
std::string VersionText(std::string_view program);

// What every console program answers before its classic run: --version, --help (help: the whole
// text), or a refused command line (the reason and a pointer to --help on standard error). Returns
// the exit code (0, or 2 for a refused line), or nullopt when the classic run is to go on.
std::optional<int> AnswerCommonOptions(const CommandLine& line, Console& console, std::string_view program,
                                       std::string_view help);

// The main() of a console program: picks the encoding of standard output (an invalid
// KAB_CONSOLE_ENCODING ends the run with 255) and runs program on the arguments after the
// program's name.
using ConsoleProgram = int (*)(const std::vector<std::string>& args, Console& console);
int RunConsoleProgram(int argc, char** argv, ConsoleProgram program);

}  // namespace kab

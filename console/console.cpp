#include "console/console.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#include "formats/cp932.h"
#include "console/settings.h"

namespace kab {

// The terminal and locale give the default, and a recognised setting overrides it in either letter
// case. Any other setting, even an empty one, leaves the default in place and sets
// setting_invalid, so the caller can still print its complaint.
ConsoleChoice ChooseConsoleEncoding(const char* setting, bool is_terminal, bool locale_is_utf8) {
  ConsoleChoice c;
  c.terminal = is_terminal;
  c.encoding = (is_terminal && locale_is_utf8) ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kSjis;
  if (setting == nullptr) return c;
  std::string s(setting);
  // The cast matters: tolower is undefined for the negative values a plain char can hold.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (s == "sjis" || s == "shift-jis" || s == "shift_jis" || s == "cp932")
    c.encoding = ConsoleEncoding::kSjis;
  else if (s == "utf-8" || s == "utf8")
    c.encoding = ConsoleEncoding::kUtf8;
  else
    c.setting_invalid = true;
  return c;
}

ConsoleChoice ChooseStdoutEncoding() {
  // Without this call the process stays in the "C" locale and nl_langinfo would not report the
  // user's codeset.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  return ChooseConsoleEncoding(std::getenv("KAB_CONSOLE_ENCODING"), ::isatty(STDOUT_FILENO) == 1, utf8);
}

Console::~Console() { Flush(); }

void Console::WriteLine(BytesView sjis) {
  if (to_terminal_) {
    // Escaped after the conversion: what is a control depends on the encoding the terminal reads.
    buffer_ += encoding_ == ConsoleEncoding::kUtf8 ? EscapeControlsUtf8(Cp932ToUtf8(sjis)) : EscapeControlsSjis(sjis);
  } else if (encoding_ == ConsoleEncoding::kUtf8)
    buffer_ += Cp932ToUtf8(sjis);
  else
    buffer_.append(sjis);
  // Added after the escaping, so that the line end itself is not shown as control characters.
  buffer_ += "\r\n";
  // From 64 KiB on the buffer is emptied, which bounds its growth in a long report.
  if (fd_ >= 0 && buffer_.size() >= (1 << 16)) Flush();
}

void Console::WriteLines(BytesView sjis_lines) {
  if (to_terminal_) {
    buffer_ += encoding_ == ConsoleEncoding::kUtf8 ? EscapeControlsUtf8(Cp932ToUtf8(sjis_lines), true)
                                                   : EscapeControlsSjis(sjis_lines, true);
  } else if (encoding_ == ConsoleEncoding::kUtf8) {
    buffer_ += Cp932ToUtf8(sjis_lines);
  } else if (fd_ >= 0 && sjis_lines.size() >= (1 << 12)) {
    // A large piece goes out as it is, without a copy into the buffer.
    Flush();
    // The flush just before keeps the order: lines buffered earlier go out ahead of this piece.
    WriteAll(sjis_lines);
    return;
  } else {
    buffer_.append(sjis_lines);
  }
  if (fd_ >= 0 && buffer_.size() >= (1 << 16)) Flush();
}

void Console::WritePlain(std::string_view text) {
  buffer_.append(text);
  if (fd_ >= 0 && buffer_.size() >= (1 << 16)) Flush();
}

void Console::WriteErrorLine(std::string_view utf8) {
  if (error_fd_ < 0) {
    errors_.append(utf8);
    errors_ += '\n';
    return;
  }
  // On a terminal both streams meet: the report so far comes first.
  Flush();
  // A source's name and its block names reach these lines: on a terminal they must not retitle,
  // clear or reset it, as the report's own lines cannot.
  std::string line = ::isatty(error_fd_) == 1 ? EscapeControlsUtf8(utf8) : std::string(utf8);
  line += '\n';
  WriteAllTo(error_fd_, line);
}

void Console::Flush() {
  if (fd_ < 0) return;
  WriteAll(buffer_);
  buffer_.clear();
}

void Console::WriteAll(BytesView bytes) { WriteAllTo(fd_, bytes); }

// write may take only part of the bytes: if 4096 of 10000 are taken, the next turn resumes at
// 4096. A call interrupted by a signal is repeated.
void Console::WriteAllTo(int fd, BytesView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a closed pipe: nothing left to tell anyone
    done += size_t(n);
  }
}

std::optional<int> AnswerCommonOptions(const CommandLine& line, Console& console, std::string_view program,
                                       std::string_view help) {
  const std::string name(program);
  if (!line.error.empty()) {
    console.WriteErrorLine(name + ": " + line.error);
    console.WriteErrorLine("Try '" + name + " --help' for more information.");
    return 2;
  }
  if (line.Has("help")) {
    console.WritePlain(help);
    return 0;
  }
  if (line.Has("version")) {
    console.WritePlain(VersionText(name));
    return 0;
  }
  return std::nullopt;
}

std::string VersionText(std::string_view program) {
  return std::string(program) + " (KAB) " KAB_VERSION "\nCopyright (C) 2026 the KAB developers\n"
         "License: MIT (the file LICENSE of the sources; installed as share/doc/kab/copyright)\n";
}

// The console lives on this stack frame and its destructor sends out the last lines, so program
// should return its code: std::exit would skip that flush.
int RunConsoleProgram(int argc, char** argv, ConsoleProgram program) {
  ConsoleChoice choice = ChooseStdoutEncoding();
  Console console(STDOUT_FILENO, choice.encoding, STDERR_FILENO, choice.terminal);
  if (choice.setting_invalid) {
    console.WriteLine(InvalidConsoleEncodingMessage());
    return 255;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  return program(args, console);
}

}  // namespace kab

#include "console/console.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#include "formats/cp932.h"
#include "console/settings.h"

namespace kab {

ConsoleChoice ChooseConsoleEncoding(const char* setting, bool is_terminal, bool locale_is_utf8) {
  ConsoleChoice c;
  c.terminal = is_terminal;
  c.encoding = (is_terminal && locale_is_utf8) ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kSjis;
  if (setting == nullptr) return c;
  std::string s(setting);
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
  buffer_ += "\r\n";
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
    WriteAll(sjis_lines);
    return;
  } else {
    buffer_.append(sjis_lines);
  }
  if (fd_ >= 0 && buffer_.size() >= (1 << 16)) Flush();
}

void Console::Flush() {
  if (fd_ < 0) return;
  WriteAll(buffer_);
  buffer_.clear();
}

void Console::WriteAll(BytesView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a closed pipe: nothing left to tell anyone
    done += size_t(n);
  }
}

int RunConsoleProgram(int argc, char** argv, ConsoleProgram program) {
  ConsoleChoice choice = ChooseStdoutEncoding();
  Console console(STDOUT_FILENO, choice.encoding, choice.terminal);
  if (choice.setting_invalid) {
    console.WriteLine(InvalidConsoleEncodingMessage());
    return 255;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  return program(args, console);
}

}  // namespace kab

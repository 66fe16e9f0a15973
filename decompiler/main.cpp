#include <unistd.h>

#include "decompiler/decompiler.h"
#include "formats/settings.h"

int main(int argc, char** argv) {
  kab::ConsoleChoice choice = kab::ChooseStdoutEncoding();
  kab::Console console(STDOUT_FILENO, choice.encoding);
  if (choice.setting_invalid) {
    console.WriteLine(kab::InvalidConsoleEncodingMessage());
    return 255;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  return kab::RunKabrev(args, console);
}

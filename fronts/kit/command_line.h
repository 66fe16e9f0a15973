// command_line: the arguments every front reads the same way: --no-sound, --help and -h, --version, an
// unknown "--" option refused with the usage, and the first argument that is no option naming the
// novel. A front adds its own options (flags, or options that take the next argument) and, if it
// has one, its rule for further arguments.
// Trap: each argument is judged when it is reached, so "--slot 5 --help" is refused before the help
// is asked for; "-x" and "--" are no options but name a novel, an option whose value is missing is
// an unknown option, and an empty first argument still is the novel's (it names none).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.h"

namespace kab::reader::kit {

struct ProgramOption {
  std::string_view name;  // "--slot"
  bool takes_value = false;
  // Takes the value ("" for a flag); the reason it is refused, or nullopt.
  std::function<std::optional<std::string>(const std::string& value)> take;
};

// An option without a value that sets flag.
ProgramOption Flag(std::string_view name, bool& flag);

struct CommandLineRules {
  std::string_view program;  // what every message begins with: "KAB: ..."
  std::string_view usage;    // printed for --help, and after every refusal
  std::vector<ProgramOption> options;
  // An argument that is no option, met once the novel's has been: may name the novel instead; the
  // reason it is refused, or nullopt. Unset: it is passed over.
  std::function<std::optional<std::string>(const std::string& argument, std::optional<fs::path>& novel)>
      further_argument;
  // The project's version: "--version" prints "PROGRAM (KAB) VERSION" and ends the program.
  std::string_view version;
};

struct CommandLine {
  bool no_sound = false;
  std::optional<fs::path> novel;  // as given; an empty path when the argument was empty
};

// How the command line ended the program: its exit code, and the text for standard output (code
// 0, the usage) or standard error.
struct CommandLineEnd {
  int exit_code = 0;
  std::string text;
  bool operator==(const CommandLineEnd&) const = default;
};

// Reads argv[1..argc-1] into line; nullopt to run, else how the program ends.
std::optional<CommandLineEnd> ReadCommandLine(const CommandLineRules& rules, int argc, const char* const* argv,
                                              CommandLine& line);

// "PROGRAM: reason" and the usage, exit code 2.
CommandLineEnd RefuseCommandLine(const CommandLineRules& rules, std::string_view reason);

// Prints the text where it belongs; the exit code.
int EndWith(const CommandLineEnd& end);

}  // namespace kab::reader::kit

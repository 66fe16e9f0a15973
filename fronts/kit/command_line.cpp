/*
 * Walks argv once and sorts each argument through a chain of cases: the front's own options, then
 * the built-in ones, then the novel and whatever follows it. Results go straight into line and
 * through the options' callbacks, so what was read before a refusal stays set. Whichever case ends
 * the program hands back a CommandLineEnd, which EndWith prints and turns into the exit code.
 */
#include "fronts/kit/command_line.h"

#include <cstdio>

namespace kab::reader::kit {

// The callback keeps a reference, so flag must outlive the returned option.
ProgramOption Flag(std::string_view name, bool& flag) {
  return {name, false, [&flag](const std::string&) -> std::optional<std::string> {
            flag = true;
            return std::nullopt;
          }};
}

CommandLineEnd RefuseCommandLine(const CommandLineRules& rules, std::string_view reason) {
  return {2, std::string(rules.program) + ": " + std::string(reason) + "\n" + std::string(rules.usage)};
}

std::optional<CommandLineEnd> ReadCommandLine(const CommandLineRules& rules, int argc, const char* const* argv,
                                              CommandLine& line) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const ProgramOption* own = nullptr;
    for (const ProgramOption& option : rules.options) {
      // Without a break the last option of a given name wins. One that lacks its value does not
      // match and falls through to the cases below.
      if (arg == option.name && (!option.takes_value || i + 1 < argc)) own = &option;
    }
    if (own) {
      // The next argument is consumed whatever it looks like: "--slot --help" passes "--help" to
      // take.
      const std::string value = own->takes_value ? argv[++i] : "";
      if (std::optional<std::string> refused = own->take(value)) return RefuseCommandLine(rules, *refused);
    } else if (arg == "--no-sound") {
      line.no_sound = true;
    } else if (arg == "--help" || arg == "-h") {
      return CommandLineEnd{0, std::string(rules.usage)};
    } else if (arg == "--version" && !rules.version.empty()) {
      return CommandLineEnd{0, std::string(rules.program) + " (KAB) " + std::string(rules.version) + "\n"};
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      return RefuseCommandLine(rules, "unknown option " + arg);
    } else if (!line.novel) {
      // The reader's first command-line argument.
      line.novel = fs::path(arg);
    } else if (rules.further_argument) {
      if (std::optional<std::string> refused = rules.further_argument(arg, line.novel))
        return RefuseCommandLine(rules, *refused);
    }
  }
  return std::nullopt;
}

int EndWith(const CommandLineEnd& end) {
  std::fputs(end.text.c_str(), end.exit_code == 0 ? stdout : stderr);
  return end.exit_code;
}

}  // namespace kab::reader::kit

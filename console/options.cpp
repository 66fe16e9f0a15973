/*
 * Sorts the command-line strings into classic arguments and options in one pass, checking each
 * option against the common list and the caller's. A refusal is left in error, and options then
 * holds just those accepted before it.
 */
#include "console/options.h"

namespace kab {

bool CommandLine::Has(std::string_view name) const {
  for (const Given& g : options)
    if (g.name == name) return true;
  return false;
}

std::optional<std::string> CommandLine::Value(std::string_view name) const {
  std::optional<std::string> value;
  // No early return, so of "--key=1 --key=2" the later value 2 is kept.
  for (const Given& g : options)
    if (g.name == name) value = g.value;
  return value;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const KnownOption> known) {
  static constexpr KnownOption kCommon[] = {{"help", false}, {"version", false}};
  CommandLine line;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (options_ended || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      line.arguments.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = arg.find('=');
    // In "--key=a=b" the first "=" is at 5, so the name is the 5 - 2 = 3 characters "key" and the
    // value "a=b".
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const KnownOption* option = nullptr;
    for (const KnownOption& s : kCommon)
      if (s.name == name) option = &s;
    // Searched second, so a program's own entry overrides a common one of the same name.
    for (const KnownOption& s : known)
      if (s.name == name) option = &s;
    // The first refusal is the one reported: it is the one the person typed first.
    if (!line.error.empty()) continue;
    if (option == nullptr) {
      line.error = "unknown option '" + arg + "'";
    } else if (option->takes_value && equals == std::string::npos) {
      line.error = "option '--" + name + "' needs a value: --" + name + "=VALUE";
    } else if (!option->takes_value && equals != std::string::npos) {
      line.error = "option '--" + name + "' takes no value";
    } else {
      // "--name=" is accepted with an empty value, the same value a plain flag gets.
      line.options.push_back({name, equals == std::string::npos ? std::string() : arg.substr(equals + 1)});
    }
  }
  return line;
}

}  // namespace kab

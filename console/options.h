// options: the GNU-style options of KABMAKER and KABREV, which come before the classic arguments
// (source or novel, password, key number): "--help", "--version", "--name" and "--name=value".
// Trap: only an argument that begins with "--" is an option, and only before a lone "--"; any other
// argument, a password such as "-x" included, stays a classic argument, so that today's command
// lines keep their meaning. A password that begins with "--" is given after "--".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kab {

struct KnownOption {
  std::string_view name;  // without the leading "--"
  bool takes_value = false;  // given as "--name=value"
};

struct CommandLine {
  std::vector<std::string> arguments;  // the classic arguments, in their order
  struct Given {
    std::string name;
    std::string value;
  };
  std::vector<Given> options;  // in their order; a later one of the same name wins
  // Why the command line is refused (ASCII, no program name), empty when it is not.
  std::string error;

  bool Has(std::string_view name) const;
  std::optional<std::string> Value(std::string_view name) const;
};

// Options may stand anywhere before "--", also after the first classic argument; "--help" and
// "--version" are accepted by every program and need not be listed in known.
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const KnownOption> known);

}  // namespace kab

// compiler_test_support: what the KABMAKER tests share: the banner and rule lines as the compiler
// prints them, and a run of the built compiler in a directory with the settings cleared.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace kabtest {

inline const std::vector<std::string> kCompilerBanner = {
    "KABMAKER - KABコンパイラ(DOS版) v2.20", "Copyright (C) 2026 the KAB developers", ""};
inline const std::string kRule = "---------------------";

// KABMAKER with args in cwd; KAB_CONSOLE_ENCODING unset, KAB_DEFAULT_KEY and KAB_STRICT as given
// (unset by default).
inline RunResult RunCompiler(const fs::path& cwd, const std::vector<std::string>& args,
                             std::optional<std::string> default_key = std::nullopt,
                             std::optional<std::string> strict = std::nullopt) {
  RunOptions options;
  options.cwd = cwd;
  options.env = {{"KAB_DEFAULT_KEY", default_key}, {"KAB_CONSOLE_ENCODING", std::nullopt}, {"KAB_STRICT", strict}};
  return Run(Program("KABMAKER"), args, options);
}

}  // namespace kabtest

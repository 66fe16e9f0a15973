// interactive: kabplay on a terminal for a person: the page in UTF-8, the choices by letter, the
// slot dialog and the prompts as questions. On a terminal each key acts at once (arrows move the
// focus, Enter and Space press it); from a pipe or a file one line is one key, as it always was.
// Trap: the terminal is assumed to read and write UTF-8; the novel's Shift-JIS never reaches it
// unconverted.
#pragma once

#include <memory>
#include <optional>

#include "sound/player.h"

namespace kab::reader::term {

int RunInteractive(const fs::path& program_directory, const std::optional<fs::path>& novel,
                   std::unique_ptr<NotifyingPlayer> player);

}  // namespace kab::reader::term

// system: the reader's dealings with Linux that every front shares, as free functions a front
// composes into its Platform: the tick count, starting a novel's programs, the read-only test and
// the write probe, and the directories the reader's files go to.
// Trap: a started program outlives the reader and is never waited for, so it is started detached
// (its own session, reaped at once) with stdin from /dev/null and no shell in between.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/bytes.h"

namespace kab::platform {

// Milliseconds of a steady clock; wraps around after 49.7 days like the tick count it stands for.
uint32_t SystemTickCount();

// Starts program with argv[0] = program and argv[1..] = arguments, without a shell, in a new
// session, stdin from /dev/null, stdout and stderr inherited; not awaited, failures ignored.
void StartDetached(const fs::path& program, const std::vector<Bytes>& arguments);

// The program file of a program record (a DOS name): a name with a directory is resolved by
// FindExistingFile; a bare name only on PATH (executable regular files), never in the current
// directory (the reader tries the novel directory before). nullopt when it is nowhere.
std::optional<fs::path> FindProgram(BytesView name);

// nullopt when the file cannot be queried (does not exist); true when the current user may not
// write the file or its directory.
std::optional<bool> QueryReadOnly(const fs::path& file);

// Whether a new file can be created under this name: creates it exclusively, without following a
// link that stands there (a stale probe or a link under the name is unlinked first), and removes
// it again. False on failure.
bool CreateWriteProbe(const fs::path& file);

// $XDG_DATA_HOME/kab/ when XDG_DATA_HOME is absolute, else $HOME/.local/share/kab/; created 0700
// when needed (a failure shows at the first write). Ends with "/".
Bytes DefaultUserDataDirectory();

// $KAB_PROGRAM_DIR when set and not empty, else the directory of the running executable (argv0's
// when /proc cannot tell). Ends with "/".
fs::path ProgramDirectory(const char* argv0);

}  // namespace kab::platform

// user_data: where a reader keeps a novel's user data when the novel's own directory cannot take
// them, how a novel's slot files get there, and the lock that keeps a second reader off them.
// Trap: a novel's files come from whoever shared the novel. A slot file may be a symbolic link to
// the reader's private files, and the copies land in the reader's own directory, so the copy reads
// no link and what it writes only the user can read.
#pragma once

#include <memory>

#include "formats/bytes.h"
#include "reader/host.h"

namespace kab::platform {

// DefaultUserDataDirectory() followed by a directory of the novel directory's own: 16 hexadecimal
// digits of a hash of its absolute name. Created 0700 when needed. Ends with "/".
Bytes NovelUserDataDirectory(BytesView novel_directory);

// from's bytes in a new file at to (or in the place of the old one), 0600; from must be a regular
// file of at most kMaxUserDataFileSize and no symbolic link. Throws IoError (from) or ReplaceError
// (to).
void CopyPrivateFile(const fs::path& from, const fs::path& to);

// $XDG_RUNTIME_DIR/kab/ when XDG_RUNTIME_DIR is absolute, else <temp>/kab-<uid>/; made 0700, and
// used only when it is a directory of this user's that no one else may enter (a directory someone
// else made in a shared temporary directory is not trusted). When neither is, locks/ in the
// reader's data directory, which no other user can claim. nullopt when there is none.
std::optional<fs::path> LockDirectory();

// An exclusive lock (flock) on "novel-<hash>.lock" in LockDirectory(), the hash of the novel's
// record file as it resolves (the same novel reached through a link is the same novel). nullptr
// when another process holds it; an owner holding nothing when it cannot be made.
std::unique_ptr<reader::NovelLock> LockNovel(const fs::path& record_file);

}  // namespace kab::platform

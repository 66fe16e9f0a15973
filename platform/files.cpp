/*
 * Adds a fallback to ResolveDosPath, so callers get a path even when nothing matches.
 */
#include "platform/files.h"

#include "platform/dos_path.h"

namespace kab::platform {

fs::path ExistingOrAsGiven(BytesView name) {
  if (std::optional<fs::path> found = ResolveDosPath(name)) return *found;
  return fs::path(DosToSlashes(name));
}

}  // namespace kab::platform

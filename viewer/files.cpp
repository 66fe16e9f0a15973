/*
 * Turns a DOS name into a path, falling back to the slash-converted name when nothing resolves.
 */
#include "viewer/files.h"

#include "viewer/dos_path.h"

namespace kab::viewer {

fs::path ExistingOrAsGiven(BytesView name) {
  if (std::optional<fs::path> found = ResolveDosPath(name)) return *found;
  return fs::path(DosToSlashes(name));
}

}  // namespace kab::viewer

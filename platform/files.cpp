#include "platform/files.h"

#include "platform/dos_path.h"

namespace kab::platform {

fs::path ExistingOrAsGiven(BytesView name) {
  if (std::optional<fs::path> found = ResolveDosPath(name)) return *found;
  return fs::path(DosToSlashes(name));
}

std::optional<fs::path> FindWithExtension(const fs::path& stem, const char* lower, const char* upper) {
  for (const char* extension : {lower, upper}) {
    fs::path path = stem;
    path += extension;
    std::error_code error;
    if (fs::is_regular_file(path, error)) return path;
  }
  return std::nullopt;
}

}  // namespace kab::platform

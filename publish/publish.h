// publish: a compiled novel laid out as a static web site that any host can serve: the web reader
// (the files its offline.txt lists), the novel under novel/ (its .kab and .kaj, fresh slot files
// and the media its records name, found by the reader's own lookup), files.json, an index page
// titled with the novel's title that opens the novel by itself, an app manifest of that name, the
// soundfont only when the novel plays MIDI, and offline.txt for the service worker; then a ZIP of
// the site beside it.
// Trap: the site is written only into a new or empty directory, each file by the safe replace, and
// never through a symbolic link; the novel's own files are only read.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/bytes.h"

namespace kab::publish {

struct Options {
  fs::path novel;   // NOVEL.kab (or .kaj, or the stem)
  fs::path out;     // the site's directory: new or empty
  fs::path reader;  // the built web reader (a directory with offline.txt)
  std::optional<fs::path> soundfont;  // else the reader's soundfont.sf2, else the system's
};

struct Result {
  fs::path zip;
  std::string title;                  // UTF-8
  std::vector<std::string> files;     // the site's files, relative, in the order written
  std::vector<std::string> warnings;  // UTF-8, without the program's name
  bool soundfont = false;
};

// A reason to stop, in UTF-8, without the program's name.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Result Publish(const Options& options);

// The web reader a program in bin/ goes with: ../share/kab/web when installed, ../web in a build
// tree (scripts/build-web.sh); nullopt when neither has one.
std::optional<fs::path> FindReader(const fs::path& program_directory);

}  // namespace kab::publish

// batch: kabplay --batch, the reader driven by one command per line on standard input, for tests
// and for authors who script play-throughs. It prints only what "show", "backlog" and "status" ask
// for and the general error reports ("error: " and the text), every line ending in LF; texts are the raw
// Shift-JIS bytes unless utf8 is chosen.
// Trap: a command that the reader could not give at this moment (a press while an about box is up,
// a disabled menu item, a button that is hidden) is ignored, as the window would ignore the click;
// only a note on standard error tells the author.
#pragma once

#include <memory>
#include <optional>

#include "fronts/term/front.h"

namespace kab::reader::term {

struct BatchOptions {
  bool utf8 = false;
  std::optional<fs::path> novel;
  fs::path program_directory;
  // A novel's programs start only when the author of the script allows them; each program not
  // started is noted on standard error.
  bool allow_programs = false;
};

// The exit code: 0 once the main window has been destroyed.
int RunBatch(const BatchOptions& options, std::unique_ptr<NotifyingPlayer> player);

}  // namespace kab::reader::term

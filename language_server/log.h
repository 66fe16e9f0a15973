// log: the server's own record of what it did, for the author who asks why, in the XDG state
// directory ($XDG_STATE_HOME, else ~/.local/state; $XDG_CACHE_HOME, else ~/.cache, when that cannot
// be made): kab/kab-language-server.log. It is the only file the server writes. A log past 1 MiB
// starts again; a symbolic link in its place is never written through; without a usable
// directory the server logs nothing and works all the same.
#pragma once

#include <string_view>

namespace kab::lsp {

class Log {
 public:
  Log();  // opens the log, or none
  explicit Log(int fd) : fd_(fd) {}
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  void Write(std::string_view line);

 private:
  int fd_ = -1;
};

}  // namespace kab::lsp

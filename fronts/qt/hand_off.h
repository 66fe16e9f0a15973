// hand_off: a second KAB hands its novel to the running one over a Unix socket beside the single
// copy's lock, in the same private directory of the user's; the running one raises its window and
// opens the novel. One message (fronts/kit/hand_off_message.h), one answer: one byte, 'Y' taken
// (opened, or kept until the reader is idle), 'N' refused.
// Trap: a path is bytes, not text: a name that is not UTF-8 must arrive as it was given, so it never
// passes through QString. The socket is only trusted when it is a socket of this user's (never a
// link); the answer is awaited for a bounded time, since the running copy may be stuck. Plain
// sockets and a notifier, not Qt Network: that library and the nine it brings would add about 3 ms
// to every start.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "fronts/kit/hand_off_message.h"

class QSocketNotifier;

namespace kab::reader::qt {

inline constexpr int kHandOffTimeoutMs = 3000;

// The socket in the lock's directory (see LockDirectory), named with the user's number.
std::filesystem::path HandOffSocketPath(const std::filesystem::path& lock_directory);

// The second copy's side: sends the message and waits for the answer. Empty when it was taken, else
// why not, for standard error.
std::string HandOver(const std::filesystem::path& socket, const std::string& novel,
                     int timeout_ms = kHandOffTimeoutMs);

// The running copy's side. Listens once Listen has succeeded; each whole message is answered at
// once and handed to the function (nullopt: no novel) from the event loop.
class HandOffServer : public QObject {
 public:
  explicit HandOffServer(std::function<void(const std::optional<std::filesystem::path>&)> handed);
  ~HandOffServer() override;
  // Empty when listening, else why not. A socket left by a copy that ended is taken over; anything
  // else at the path (a link, a file, another user's socket) is left alone and refused.
  std::string Listen(const std::filesystem::path& socket);
  // Stops listening and removes the socket: a copy that is ending takes no novel.
  void Close();

 private:
  void Accept();

  std::function<void(const std::optional<std::filesystem::path>&)> handed_;
  int listening_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::filesystem::path socket_;
  unsigned long socket_device_ = 0, socket_inode_ = 0;
};

}  // namespace kab::reader::qt

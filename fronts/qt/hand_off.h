// hand_off: a second KAB hands its novel to the running one over a Unix socket beside the single
// copy's lock, in the same private directory of the user's; the running one raises its window and
// opens the novel. One message, one answer:
//   OFFSET SIZE  MEANING
//   0      8     "KABHAND1"
//   8      4     N, the path's length in bytes, little-endian, at most kMaxHandedPath
//   12     N     the novel's absolute path as the file system's bytes; N = 0: no novel, raise only
// answered by one byte, 'Y' taken (opened, or kept until the reader is idle), 'N' refused.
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

class QSocketNotifier;

namespace kab::reader::qt {

inline constexpr size_t kMaxHandedPath = 4096;
inline constexpr int kHandOffTimeoutMs = 3000;

// The socket in the lock's directory (see LockDirectory), named with the user's number.
std::filesystem::path HandOffSocketPath(const std::filesystem::path& lock_directory);

// The message for a novel path (empty: none), and its reading back: kBad for bytes that cannot
// become one whole message (a wrong start, a path too long, with a NUL or not absolute, bytes past
// its end), kIncomplete while more may come.
std::string HandOffMessage(const std::string& novel);
enum class MessageState { kIncomplete, kWhole, kBad };
MessageState ReadHandOffMessage(const std::string& bytes, std::string& novel);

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

#include "fronts/qt/hand_off.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kab::reader::qt {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHeaderSize = kHandOffHeaderSize;
constexpr char kTaken = 'Y';
constexpr char kRefused = 'N';
constexpr auto kRetry = std::chrono::milliseconds(20);

// What is at the path, never following a link: whether it is a socket of this user's, and whether
// anything is there at all.
struct Found {
  bool exists = false;
  bool own_socket = false;
};
Found Look(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {true, S_ISSOCK(info.st_mode) && info.st_uid == ::getuid()};
}

// The socket's address; false when the path is too long for one.
bool Address(const fs::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& name = path.native();
  if (name.empty() || name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.data(), name.size());
  return true;
}

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Waits for the descriptor to be ready for events until the deadline; false on a timeout.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{fd, events, 0};
    const int polled = ::poll(&ready, 1, int(left));
    if (polled > 0) return true;
    if (polled < 0 && errno != EINTR) return false;
  }
}

// Closes the descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

fs::path HandOffSocketPath(const fs::path& lock_directory) {
  return lock_directory / ("kab-" + std::to_string(::getuid()) + ".hand");
}

std::string HandOver(const fs::path& socket, const std::string& novel, int timeout_ms) {
  if (novel.size() > kMaxHandedPath) return "the novel's path is too long to hand over";
  sockaddr_un address;
  if (!Address(socket, address)) return "the socket's path is too long: " + socket.string();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  Descriptor connection;
  // The first copy takes its lock before it listens: one started a moment ago may have no socket
  // yet, or not be listening on it.
  for (;;) {
    const Found found = Look(socket);
    if (found.exists && !found.own_socket) return socket.string() + " is not a socket of this user's";
    std::string why = "it has no hand-off socket at " + socket.string();
    if (found.exists) {
      connection.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connection.fd < 0) return Reason("socket");
      if (::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
      why = Reason("no connection");
      ::close(std::exchange(connection.fd, -1));
    }
    if (Clock::now() >= deadline) return why;
    std::this_thread::sleep_for(kRetry);
  }
  const std::string message = HandOffMessage(novel);
  for (size_t sent = 0; sent < message.size();) {
    if (!WaitReady(connection.fd, POLLOUT, deadline)) return "it did not take the message in time";
    const ssize_t n = ::send(connection.fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return Reason("the message was not sent");
    sent += size_t(n);
  }
  char answer = 0;
  for (;;) {
    if (!WaitReady(connection.fd, POLLIN, deadline)) return "it did not answer in time";
    const ssize_t n = ::recv(connection.fd, &answer, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n != 1) return "it ended the connection without an answer";
    break;
  }
  if (answer != kTaken) return "it refused the novel";
  return {};
}

HandOffServer::HandOffServer(std::function<void(const std::optional<fs::path>&)> handed)
    : handed_(std::move(handed)) {}

HandOffServer::~HandOffServer() { Close(); }

void HandOffServer::Close() {
  if (listening_ < 0) return;
  delete notifier_;
  notifier_ = nullptr;
  ::close(std::exchange(listening_, -1));
  // Only the socket this copy made: another copy may have made its own there since.
  struct stat info {};
  if (::lstat(socket_.c_str(), &info) == 0 && info.st_dev == socket_device_ && info.st_ino == socket_inode_)
    ::unlink(socket_.c_str());
}

std::string HandOffServer::Listen(const fs::path& socket) {
  sockaddr_un address;
  if (!Address(socket, address)) return "the path is too long for a socket: " + socket.string();
  const Found found = Look(socket);
  // This copy holds the single copy's lock, so a socket of ours still there was left by a copy that
  // ended without removing it.
  if (found.own_socket && ::unlink(socket.c_str()) != 0 && errno != ENOENT) return Reason(socket.c_str());
  if (found.exists && !found.own_socket) return socket.string() + " is not a socket of this user's";
  Descriptor listening{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (listening.fd < 0) return Reason("socket");
  // The directory is the user's own already; the socket is made for the user alone all the same.
  const mode_t mask = ::umask(0077);
  const int bound = ::bind(listening.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(mask);
  if (bound != 0) return Reason(socket.c_str());
  if (::listen(listening.fd, 8) != 0) return Reason("listen");
  struct stat info {};
  if (::lstat(socket.c_str(), &info) == 0) {
    socket_device_ = info.st_dev;
    socket_inode_ = info.st_ino;
  }
  socket_ = socket;
  listening_ = std::exchange(listening.fd, -1);
  notifier_ = new QSocketNotifier(listening_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &HandOffServer::Accept);
  return {};
}

void HandOffServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // none left (EAGAIN), or one that went away before it was taken
    // One message a connection, answered at once; a peer that sends less and waits is dropped after
    // the time a sender waits.
    auto* reading = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    auto received = std::make_shared<std::string>();
    const auto end = [reading, fd] {
      reading->setEnabled(false);
      reading->deleteLater();
      ::close(fd);
    };
    QTimer::singleShot(kHandOffTimeoutMs, reading, end);
    connect(reading, &QSocketNotifier::activated, this, [this, fd, received, end] {
      char buffer[kHeaderSize + kMaxHandedPath + 1];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer - received->size(), 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (n > 0) received->append(buffer, size_t(n));
      std::string novel;
      const MessageState state = ReadHandOffMessage(*received, novel);
      if (state == MessageState::kIncomplete && n > 0 && received->size() <= kHeaderSize + kMaxHandedPath) return;
      const bool taken = state == MessageState::kWhole;
      [[maybe_unused]] const ssize_t answered = ::send(fd, taken ? &kTaken : &kRefused, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      end();
      if (!taken) return;
      std::optional<fs::path> path;
      if (!novel.empty()) path = fs::path(novel);
      // From the event loop, so the answer is on its way before a slot dialog comes up.
      QTimer::singleShot(0, this, [this, path] { handed_(path); });
    });
  }
}

}  // namespace kab::reader::qt

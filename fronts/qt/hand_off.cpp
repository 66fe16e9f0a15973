#include "fronts/qt/hand_off.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kab::reader::qt {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[] = "KABHAND1";
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kHeaderSize = kMagicSize + 4;
constexpr char kTaken = 'Y';
constexpr char kRefused = 'N';
constexpr unsigned long kRetryMs = 20;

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

QString SocketName(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

}  // namespace

fs::path HandOffSocketPath(const fs::path& lock_directory) {
  return lock_directory / ("kab-" + std::to_string(::getuid()) + ".hand");
}

std::string HandOffMessage(const std::string& novel) {
  std::string message(kMagic, kMagicSize);
  const uint32_t size = uint32_t(novel.size());
  for (int shift = 0; shift < 32; shift += 8) message.push_back(char((size >> shift) & 0xff));
  return message + novel;
}

MessageState ReadHandOffMessage(const std::string& bytes, std::string& novel) {
  const size_t magic = std::min(bytes.size(), kMagicSize);
  if (bytes.compare(0, magic, kMagic, magic) != 0) return MessageState::kBad;
  if (bytes.size() < kHeaderSize) return MessageState::kIncomplete;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(bytes[kMagicSize + i])) << (8 * i);
  if (size > kMaxHandedPath) return MessageState::kBad;
  if (bytes.size() < kHeaderSize + size) return MessageState::kIncomplete;
  if (bytes.size() > kHeaderSize + size) return MessageState::kBad;
  novel = bytes.substr(kHeaderSize);
  // A path holds no NUL; one that does would be cut short by every call that takes it.
  if (novel.find('\0') != std::string::npos) return MessageState::kBad;
  // Relative to what? The two copies need not share a working directory.
  if (!novel.empty() && novel[0] != '/') return MessageState::kBad;
  return MessageState::kWhole;
}

std::string HandOver(const fs::path& socket, const std::string& novel, int timeout_ms) {
  if (novel.size() > kMaxHandedPath) return "the novel's path is too long to hand over";
  QElapsedTimer clock;
  clock.start();
  const auto left = [&] { return std::max(int(timeout_ms - clock.elapsed()), 1); };
  QLocalSocket connection;
  // The first copy takes its lock before it listens: one started a moment ago may have no socket
  // yet, or not be listening on it.
  for (;;) {
    const Found found = Look(socket);
    if (found.exists && !found.own_socket) return socket.string() + " is not a socket of this user's";
    if (found.exists) {
      connection.connectToServer(SocketName(socket));
      if (connection.waitForConnected(left())) break;
    }
    if (clock.elapsed() >= timeout_ms) {
      if (!found.exists) return "it has no hand-off socket at " + socket.string();
      return "no connection: " + connection.errorString().toStdString();
    }
    connection.abort();
    QThread::msleep(kRetryMs);
  }
  const std::string message = HandOffMessage(novel);
  connection.write(message.data(), qint64(message.size()));
  while (connection.bytesToWrite() > 0)
    if (!connection.waitForBytesWritten(left())) return "it did not take the message in time";
  while (connection.bytesAvailable() < 1)
    if (!connection.waitForReadyRead(left())) return "it did not answer in time";
  char answer = 0;
  connection.read(&answer, 1);
  if (answer != kTaken) return "it refused the novel";
  return {};
}

HandOffServer::HandOffServer(std::function<void(const std::optional<fs::path>&)> handed)
    : handed_(std::move(handed)), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &HandOffServer::Accept);
}

HandOffServer::~HandOffServer() { Close(); }

void HandOffServer::Close() { server_->close(); }

std::string HandOffServer::Listen(const fs::path& socket) {
  const Found found = Look(socket);
  // This copy holds the single copy's lock, so a socket of ours still there was left by a copy that
  // ended without removing it.
  if (found.own_socket && ::unlink(socket.c_str()) != 0 && errno != ENOENT)
    return socket.string() + ": " + std::strerror(errno);
  if (found.exists && !found.own_socket) return socket.string() + " is not a socket of this user's";
  if (!server_->listen(SocketName(socket))) return socket.string() + ": " + server_->errorString().toStdString();
  return {};
}

void HandOffServer::Accept() {
  while (QLocalSocket* connection = server_->nextPendingConnection()) {
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    // One message at most: a peer that sends less and waits is dropped after the time a sender waits.
    QTimer::singleShot(kHandOffTimeoutMs, connection, [connection] { connection->abort(); });
    auto received = std::make_shared<std::string>();
    auto answered = std::make_shared<bool>(false);
    const auto read = [this, connection, received, answered] {
      if (*answered) return;
      const QByteArray chunk = connection->read(qint64(kHeaderSize + kMaxHandedPath + 1 - received->size()));
      received->append(chunk.constData(), size_t(chunk.size()));
      std::string novel;
      const MessageState state = ReadHandOffMessage(*received, novel);
      if (state == MessageState::kIncomplete && received->size() <= kHeaderSize + kMaxHandedPath) return;
      *answered = true;
      const bool taken = state == MessageState::kWhole;
      connection->write(taken ? &kTaken : &kRefused, 1);
      connection->disconnectFromServer();
      if (!taken) return;
      std::optional<fs::path> path;
      if (!novel.empty()) path = fs::path(novel);
      // From the event loop, so the answer is on its way before a slot dialog comes up.
      QTimer::singleShot(0, this, [this, path] { handed_(path); });
    };
    connect(connection, &QLocalSocket::readyRead, this, read);
    if (connection->bytesAvailable() > 0) QTimer::singleShot(0, connection, read);
  }
}

}  // namespace kab::reader::qt

#include "language_server/protocol.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace kab::lsp {

bool MessageReader::Fill() {
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > (size_t(1) << 20)) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, size_t(n));
    return true;
  }
}

bool MessageReader::WaitForInput(int timeout_ms, int also_fd, bool* also_ready) {
  if (also_ready) *also_ready = false;
  if (start_ < buffer_.size()) return true;
  pollfd p[2] = {{fd_, POLLIN, 0}, {also_fd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(p, also_fd >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (also_fd >= 0 && also_ready && (p[1].revents & POLLIN)) *also_ready = true;
    return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

MessageReader::Status MessageReader::Next(std::string& body) {
  // The header block: lines up to an empty one. A header block that goes on without end is cut
  // off, so that a stream of garbage cannot fill the memory.
  constexpr size_t kMaxHeaderBytes = 8192;
  size_t end;
  for (;;) {
    end = buffer_.find("\r\n\r\n", start_);
    if (end != std::string::npos) break;
    if (buffer_.size() - start_ > kMaxHeaderBytes) {
      start_ = buffer_.size();
      return Status::kBadHeader;
    }
    if (!Fill()) return Status::kEnd;
  }
  std::string_view headers(buffer_.data() + start_, end - start_);
  start_ = end + 4;
  std::optional<size_t> length;
  bool bad = false;
  while (!headers.empty()) {
    size_t eol = headers.find("\r\n");
    std::string_view line = headers.substr(0, eol);
    headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      bad = true;
      continue;
    }
    if (!EqualsIgnoringCase(line.substr(0, colon), "Content-Length")) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    size_t n = 0;
    auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc() || ptr != value.data() + value.size() || value.empty())
      bad = true;
    else
      length = n;
  }
  if (!length || bad) return Status::kBadHeader;
  // The body, or as much of it as is skipped.
  size_t wanted = *length;
  if (wanted > kMaxMessageBytes) {
    while (wanted > 0) {
      if (start_ == buffer_.size() && !Fill()) return Status::kEnd;
      const size_t take = std::min(wanted, buffer_.size() - start_);
      start_ += take;
      wanted -= take;
    }
    return Status::kTooLarge;
  }
  while (buffer_.size() - start_ < wanted)
    if (!Fill()) return Status::kEnd;
  body.assign(buffer_, start_, wanted);
  start_ += wanted;
  return Status::kMessage;
}

bool MessageReader::Ready() {
  for (;;) {
    pollfd p = {fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    // The end of the input is for Next to find, once what came before it is taken.
    if (n <= 0 || (p.revents & POLLIN) == 0 || !Fill()) break;
    if (buffer_.size() - start_ > kMaxMessageBytes) break;
  }
  const size_t end = buffer_.find("\r\n\r\n", start_);
  if (end == std::string::npos) return false;
  // The length as Next reads it; a header block Next cannot use is reported at once.
  std::string_view headers(buffer_.data() + start_, end - start_);
  while (!headers.empty()) {
    const size_t eol = headers.find("\r\n");
    const std::string_view line = headers.substr(0, eol);
    headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    if (!EqualsIgnoringCase(line.substr(0, colon), "Content-Length")) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    size_t length = 0;
    std::from_chars(value.data(), value.data() + value.size(), length);
    return length <= kMaxMessageBytes && buffer_.size() - (end + 4) >= length;
  }
  return true;
}

bool WriteMessage(int fd, const nlohmann::json& message) {
  // Text that is not UTF-8 (a file name of the machine) is replaced rather than thrown on.
  return WriteBody(fd, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace {

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  if (!IsUtf8(text)) {
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

bool WriteBody(int fd, const std::string& body) {
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  // The header and the body in one call, without copying the body (megabytes of diagnostics).
  iovec parts[2] = {{const_cast<char*>(header.data()), header.size()}, {const_cast<char*>(body.data()), body.size()}};
  size_t done = 0;
  const size_t all = header.size() + body.size();
  while (done < all) {
    iovec rest[2];
    int count = 0;
    if (done < header.size()) rest[count++] = {static_cast<char*>(parts[0].iov_base) + done, header.size() - done};
    const size_t in_body = done > header.size() ? done - header.size() : 0;
    rest[count++] = {static_cast<char*>(parts[1].iov_base) + in_body, body.size() - in_body};
    const ssize_t n = ::writev(fd, rest, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace kab::lsp

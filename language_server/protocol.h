// protocol: the Language Server Protocol's framing over a pipe: "Content-Length: N" headers, an
// empty line, then N bytes of JSON. The reader never trusts the other end: a header block without a
// length, a length past the bound or a body that ends early is reported, and reading goes on with
// the next header block.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace kab::lsp {

// A message body larger than this is read and dropped: the largest novel a compile takes in is
// far smaller as JSON than the 4 GiB a source may be, and an editor never sends that much at once.
inline constexpr size_t kMaxMessageBytes = size_t(256) << 20;

class MessageReader {
 public:
  explicit MessageReader(int fd) : fd_(fd) {}
  enum class Status { kMessage, kEnd, kBadHeader, kTooLarge };
  // Blocks until a whole message is read (kMessage, body set), the input ends (kEnd) or a header
  // block cannot be used (kBadHeader, kTooLarge: the body, when its length was given, is skipped).
  Status Next(std::string& body);
  // Whether a message can be read without waiting up to timeout_ms (negative: forever). With
  // also_fd, the wait ends too when that descriptor can be read (also_ready then says so).
  bool WaitForInput(int timeout_ms, int also_fd = -1, bool* also_ready = nullptr);
  // Takes in what the pipe holds now, without waiting; then whether Next would return without
  // waiting (a whole message, or a header block it reports at once).
  bool Ready();

 private:
  bool Fill();  // reads what the pipe holds into buffer_; false at its end
  int fd_;
  std::string buffer_;
  size_t start_ = 0;  // what is before it was taken
};

// Writes the message with its header; false when the pipe is closed.
bool WriteMessage(int fd, const nlohmann::json& message);
// The same for a body already written as JSON text.
bool WriteBody(int fd, const std::string& body);
// text as a JSON string, quotes and escapes, appended to out (text that is not UTF-8 as
// WriteMessage replaces it).
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace kab::lsp

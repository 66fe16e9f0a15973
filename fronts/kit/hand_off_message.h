// hand_off_message: the one message a second KAB sends the running one over the hand-off socket
// (fronts/qt/hand_off), as bytes only, so that its reading is tested and fuzzed without a socket or
// a toolkit:
//   OFFSET SIZE  MEANING
//   0      8     "KABHAND1"
//   8      4     N, the path's length in bytes, little-endian, at most kMaxHandedPath
//   12     N     the novel's absolute path as the file system's bytes; N = 0: no novel, raise only
// Trap: a path is bytes, not text: a name that is not UTF-8 must arrive as it was given.
#pragma once

#include <cstddef>
#include <string>

namespace kab::reader::qt {

inline constexpr size_t kMaxHandedPath = 4096;
// The magic and the length, before the path.
inline constexpr size_t kHandOffHeaderSize = 12;

// The message for a novel path (empty: none), and its reading back: kBad for bytes that cannot
// become one whole message (a wrong start, a path too long, with a NUL or not absolute, bytes past
// its end), kIncomplete while more may come.
std::string HandOffMessage(const std::string& novel);
enum class MessageState { kIncomplete, kWhole, kBad };
MessageState ReadHandOffMessage(const std::string& bytes, std::string& novel);

}  // namespace kab::reader::qt

// fuzz_hand_off: arbitrary bytes as what a second KAB sends over the hand-off socket, read whole and
// as the running copy reads them, piece by piece. A message read whole must be the one the sender
// writes for its path, and every piece before it must have asked for more, never been refused.
//
// Input: the bytes of the connection.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fronts/kit/hand_off_message.h"

using kab::reader::qt::HandOffMessage;
using kab::reader::qt::kHandOffHeaderSize;
using kab::reader::qt::kMaxHandedPath;
using kab::reader::qt::MessageState;
using kab::reader::qt::ReadHandOffMessage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string novel;
  const MessageState state = ReadHandOffMessage(bytes, novel);
  if (state == MessageState::kWhole) {
    KAB_FUZZ_CHECK(HandOffMessage(novel) == bytes);
    KAB_FUZZ_CHECK(novel.size() <= kMaxHandedPath && novel.find('\0') == std::string::npos);
    KAB_FUZZ_CHECK(novel.empty() || novel[0] == '/');
  }
  // The server reads what has come so far after every receive; a piece of a message that is whole
  // in the end is never refused, and nothing before its end is whole.
  for (size_t cut = 0; cut < size; cut += 1 + cut / 8) {
    std::string piece_novel;
    const MessageState piece = ReadHandOffMessage(bytes.substr(0, cut), piece_novel);
    if (state == MessageState::kWhole) KAB_FUZZ_CHECK(piece == MessageState::kIncomplete);
    if (piece == MessageState::kBad) KAB_FUZZ_CHECK(state == MessageState::kBad);
  }
  // What the server holds is bounded: a message it waits on is never longer than the largest.
  if (state == MessageState::kIncomplete) KAB_FUZZ_CHECK(size <= kHandOffHeaderSize + kMaxHandedPath);
  return 0;
}

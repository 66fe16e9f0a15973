#include "fronts/kit/hand_off_message.h"

#include <algorithm>
#include <cstdint>

namespace kab::reader::qt {

namespace {

constexpr char kMagic[] = "KABHAND1";
constexpr size_t kMagicSize = sizeof kMagic - 1;
static_assert(kHandOffHeaderSize == kMagicSize + 4);

}  // namespace

std::string HandOffMessage(const std::string& novel) {
  std::string message(kMagic, kMagicSize);
  const uint32_t size = uint32_t(novel.size());
  for (int shift = 0; shift < 32; shift += 8) message.push_back(char((size >> shift) & 0xff));
  return message + novel;
}

MessageState ReadHandOffMessage(const std::string& bytes, std::string& novel) {
  const size_t magic = std::min(bytes.size(), kMagicSize);
  if (bytes.compare(0, magic, kMagic, magic) != 0) return MessageState::kBad;
  if (bytes.size() < kHandOffHeaderSize) return MessageState::kIncomplete;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(bytes[kMagicSize + i])) << (8 * i);
  if (size > kMaxHandedPath) return MessageState::kBad;
  if (bytes.size() < kHandOffHeaderSize + size) return MessageState::kIncomplete;
  if (bytes.size() > kHandOffHeaderSize + size) return MessageState::kBad;
  novel = bytes.substr(kHandOffHeaderSize);
  // A path holds no NUL; one that does would be cut short by every call that takes it.
  if (novel.find('\0') != std::string::npos) return MessageState::kBad;
  // Relative to what? The two copies need not share a working directory.
  if (!novel.empty() && novel[0] != '/') return MessageState::kBad;
  return MessageState::kWhole;
}

}  // namespace kab::reader::qt

#include "sound/midi_length.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace kab::reader {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 beats a minute
// A file that plays for longer than a day is a damaged one; its end is left to the synthesizer.
constexpr double kMaxSeconds = 24 * 60 * 60;
// Far more tempo changes than any song has; a file with more is left to the synthesizer too, so
// that a hostile file cannot make the map hold millions of them.
constexpr size_t kMaxTempoChanges = 100000;

uint32_t Be(std::string_view bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | uint8_t(bytes[at + size_t(i)]);
  return value;
}

class TrackReader {
 public:
  explicit TrackReader(std::string_view data) : data_(data) {}
  bool AtEnd() const { return at_ >= data_.size(); }
  std::optional<uint8_t> Byte() {
    if (at_ >= data_.size()) return std::nullopt;
    return uint8_t(data_[at_++]);
  }
  std::optional<uint32_t> VarLength() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      std::optional<uint8_t> b = Byte();
      if (!b) return std::nullopt;
      value = value << 7 | (*b & 0x7F);
      if (!(*b & 0x80)) return value;
    }
    return std::nullopt;
  }
  size_t Left() const { return data_.size() - at_; }
  bool Skip(uint32_t count) {
    if (count > Left()) return false;
    at_ += count;
    return true;
  }
  // At most Left() bytes.
  std::string_view Take(uint32_t count) {
    std::string_view taken = data_.substr(at_, count);
    at_ += count;
    return taken;
  }

 private:
  std::string_view data_;
  size_t at_ = 0;
};

// The tick of the track's end; its tempo changes go into tempos. nullopt when it is cut short.
std::optional<uint64_t> ReadTrack(std::string_view data, std::map<uint64_t, uint32_t>& tempos) {
  TrackReader track(data);
  uint64_t tick = 0;
  uint8_t running = 0;
  while (!track.AtEnd()) {
    std::optional<uint32_t> delta = track.VarLength();
    if (!delta) return std::nullopt;
    tick += *delta;
    std::optional<uint8_t> status = track.Byte();
    if (!status) return std::nullopt;
    if (*status == 0xFF) {
      std::optional<uint8_t> type = track.Byte();
      std::optional<uint32_t> length = type ? track.VarLength() : std::nullopt;
      if (!length || *length > track.Left()) return std::nullopt;
      const std::string_view body = track.Take(*length);
      if (*type == 0x2F) return tick;
      if (*type == 0x51 && *length == 3) {
        tempos[tick] = Be(body, 0, 3);
        if (tempos.size() > kMaxTempoChanges) return std::nullopt;
      }
      continue;
    }
    if (*status == 0xF0 || *status == 0xF7) {
      std::optional<uint32_t> length = track.VarLength();
      if (!length || !track.Skip(*length)) return std::nullopt;
      continue;
    }
    uint8_t command = *status;
    int data_bytes = 0;
    if (command & 0x80) {
      running = command;
    } else {
      // Running status: this byte is the first data byte of the last channel message's kind.
      if (running == 0) return std::nullopt;
      command = running;
      data_bytes = -1;
    }
    const uint8_t kind = command & 0xF0;
    data_bytes += kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (!track.Skip(uint32_t(data_bytes))) return std::nullopt;
  }
  return tick;
}

}  // namespace

std::optional<double> MidiFileSeconds(std::string_view file) {
  if (file.size() < 14 || file.substr(0, 4) != "MThd") return std::nullopt;
  const uint32_t header = Be(file, 4, 4);
  if (header < 6 || header > file.size() - 8) return std::nullopt;
  const uint32_t tracks = Be(file, 10, 2);
  const uint32_t division = Be(file, 12, 2);
  if (division == 0) return std::nullopt;
  std::map<uint64_t, uint32_t> tempos;
  uint64_t end_tick = 0;
  uint32_t found = 0;
  for (size_t at = 8 + size_t(header); found < tracks && at + 8 <= file.size();) {
    const uint32_t length = Be(file, at + 4, 4);
    if (length > file.size() - at - 8) return std::nullopt;
    if (file.substr(at, 4) == "MTrk") {
      std::optional<uint64_t> end = ReadTrack(file.substr(at + 8, length), tempos);
      if (!end) return std::nullopt;
      end_tick = std::max(end_tick, *end);
      ++found;
    }
    at += 8 + size_t(length);
  }
  if (found == 0) return std::nullopt;

  double seconds = 0;
  if (division & 0x8000) {
    // Time code: frames a second (29 stands for 29.97) and ticks a frame; tempo changes do not count.
    const int frames = -int(int8_t(uint8_t(division >> 8)));
    const uint32_t ticks_per_frame = division & 0xFF;
    if (frames <= 0 || ticks_per_frame == 0) return std::nullopt;
    const double rate = frames == 29 ? 29.97 : double(frames);
    seconds = double(end_tick) / (rate * ticks_per_frame);
  } else {
    uint64_t tick = 0;
    uint32_t tempo = kDefaultTempo;
    for (const auto& [change, value] : tempos) {
      if (change >= end_tick) break;
      seconds += double(change - tick) * tempo / division / 1e6;
      tick = change;
      tempo = value;
    }
    seconds += double(end_tick - tick) * tempo / division / 1e6;
  }
  if (seconds > kMaxSeconds) return std::nullopt;
  return seconds;
}

}  // namespace kab::reader

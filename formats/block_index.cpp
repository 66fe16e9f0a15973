#include "formats/block_index.h"

#include <algorithm>
#include <bit>

#include "formats/novel_file.h"

namespace kab {

namespace {

constexpr size_t kMinSlots = 16;

// FNV-1a: block names are at most 8 bytes, for which the library's string hash, made for long
// keys, cost more than the rest of an index entry's parse.
size_t HashName(BytesView name) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (char ch : name) hash = (hash ^ uint8_t(ch)) * 0x100000001b3u;
  return size_t(hash ^ (hash >> 32));
}

}  // namespace

void BlockIndex::reserve(size_t count) {
  entries_.reserve(count);
  // The count stays a power of two because the probes mask with size - 1: 9 entries need 18 slots
  // and get 32.
  if (2 * count > slots_.size()) Rehash(std::bit_ceil(std::max(kMinSlots, 2 * count)));
}

void BlockIndex::push_back(IndexEntry entry) {
  entries_.push_back(std::move(entry));
  if (2 * entries_.size() > slots_.size()) {
    // The new entry is already in entries_, so Rehash places it too.
    Rehash(std::max(kMinSlots, 2 * slots_.size()));
  } else {
    Insert(uint32_t(entries_.size() - 1));
  }
}

void BlockIndex::Rehash(size_t slot_count) {
  slots_.assign(slot_count, 0);
  // In file order, so that of two equal names the earlier one takes the slot.
  for (size_t i = 0; i < entries_.size(); ++i) Insert(uint32_t(i));
}

void BlockIndex::Insert(uint32_t position) {
  const Bytes& name = entries_[position].name;
  size_t mask = slots_.size() - 1;
  for (size_t slot = HashName(name) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) {
      slots_[slot] = position + 1;
      return;
    }
    // A repeated name stays in the list but gets no slot, so lookups return the first one's value.
    if (entries_[slots_[slot] - 1].name == name) return;
  }
}

BlockIndex ParseBlockIndex(BytesView file, size_t capacity) {
  if (file.size() % kIndexEntrySize != 0) throw FormatError(Damage::kIndexLength);
  BlockIndex index;
  index.reserve(std::min(capacity, file.size() / kIndexEntrySize));
  ByteReader reader(file);
  while (!reader.at_end() && index.size() < capacity) {
    size_t length = reader.u8();
    // The whole name field is consumed whatever the length byte says, keeping the reader aligned
    // on the value.
    BytesView name = reader.take(kMaxBlockName);
    int32_t value = reader.i32le();
    if (length > kMaxBlockName) throw FormatError(Damage::kIndexName);
    index.push_back({Bytes(name.substr(0, length)), value});
  }
  return index;
}

int32_t FindBlock(const BlockIndex& index, BytesView name) {
  if (index.slots_.empty()) return -1;
  // Cut as EncodeIndexEntry cuts, so an overlong name still matches its stored form.
  name = name.substr(0, std::min(name.size(), kMaxBlockName));
  size_t mask = index.slots_.size() - 1;
  for (size_t slot = HashName(name) & mask;; slot = (slot + 1) & mask) {
    uint32_t held = index.slots_[slot];
    if (held == 0) return -1;
    const IndexEntry& e = index.entries_[held - 1];
    if (e.name == name) return e.value;
  }
}

void FreeBlockIndex(BlockIndex& index) { index = BlockIndex(); }

Bytes EncodeIndexEntry(BytesView name, int32_t value) {
  name = name.substr(0, std::min(name.size(), kMaxBlockName));
  Bytes out(kIndexEntrySize, '\0');
  out[0] = static_cast<char>(name.size());
  name.copy(out.data() + 1, name.size());
  uint32_t v = static_cast<uint32_t>(value);
  // Low byte first from offset 9: 258 is stored as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out[size_t(9 + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

void WriteIndexEntry(ByteSink& file, BytesView name, int32_t value) {
  file.Write(EncodeIndexEntry(name, value));
}

bool IsReservedName(BytesView name) { return name.substr(0, std::min<size_t>(3, name.size())) == "KAB"; }

}  // namespace kab

#include "formats/block_index.h"

#include "formats/novel_file.h"

namespace kab {

BlockIndex ParseBlockIndex(BytesView file, size_t capacity) {
  if (file.size() % kIndexEntrySize != 0) throw FormatError(Damage::kIndexLength);
  BlockIndex index;
  index.reserve(std::min(capacity, file.size() / kIndexEntrySize));
  ByteReader reader(file);
  while (!reader.at_end() && index.size() < capacity) {
    size_t length = reader.u8();
    BytesView name = reader.take(kMaxBlockName);
    int32_t value = reader.i32le();
    if (length > kMaxBlockName) throw FormatError(Damage::kIndexName);
    index.push_back({Bytes(name.substr(0, length)), value});
  }
  return index;
}

BlockIndex LoadBlockIndex(const fs::path& path, size_t capacity) {
  return ParseBlockIndex(ReadWholeFile(path), capacity);
}

int32_t FindBlock(const BlockIndex& index, BytesView name) {
  name = name.substr(0, std::min(name.size(), kMaxBlockName));
  for (const IndexEntry& e : index)
    if (e.name == name) return e.value;
  return -1;
}

void FreeBlockIndex(BlockIndex& index) {
  while (!index.empty()) index.pop_back();
  index.shrink_to_fit();
}

Bytes EncodeIndexEntry(BytesView name, int32_t value) {
  name = name.substr(0, std::min(name.size(), kMaxBlockName));
  Bytes out(kIndexEntrySize, '\0');
  out[0] = static_cast<char>(name.size());
  name.copy(out.data() + 1, name.size());
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[size_t(9 + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

void WriteIndexEntry(OutputFile& file, BytesView name, int32_t value) {
  file.Write(EncodeIndexEntry(name, value));
}

bool IsReservedName(BytesView name) { return name.substr(0, std::min<size_t>(3, name.size())) == "KAB"; }

}  // namespace kab

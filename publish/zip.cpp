#include "publish/zip.h"

#include <zlib.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace kab::publish {

namespace {

constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr uint16_t kUtf8Names = 1 << 11;
constexpr uint16_t kStored = 0, kDeflated = 8;
constexpr uint16_t kVersion = 20;  // 2.0: deflate and directories

void Put16(Bytes& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8 & 0xFF);
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Raw deflate (no zlib header), as ZIP holds it.
Bytes Deflate(const Bytes& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib: deflateInit2 failed");
  Bytes out(deflateBound(&stream, uLong(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib: deflate failed");
  return out;
}

}  // namespace

Bytes MakeZip(const std::vector<ZipEntry>& entries) {
  constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
  if (entries.size() >= 0xFFFF) throw std::length_error("a ZIP file without ZIP64 holds fewer than 65,535 files");
  Bytes out, directory;
  for (const ZipEntry& entry : entries) {
    if (entry.data.size() >= kLimit || entry.data.size() >= (uint64_t(1) << 31))
      throw std::length_error(entry.name + " is too large for a ZIP file without ZIP64");
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size())));
    Bytes deflated = Deflate(entry.data);
    const bool store = deflated.size() >= entry.data.size();
    const Bytes& body = store ? entry.data : deflated;
    const uint64_t offset = out.size();
    if (offset + 30 + entry.name.size() + body.size() >= kLimit)
      throw std::length_error("the site is too large for a ZIP file without ZIP64");
    auto header = [&](Bytes& to, bool central) {
      Put32(to, central ? 0x02014b50 : 0x04034b50);
      if (central) Put16(to, 3 << 8 | kVersion);  // made on Unix, so that the modes below count
      Put16(to, kVersion);
      Put16(to, kUtf8Names);
      Put16(to, store ? kStored : kDeflated);
      Put16(to, 0);
      Put16(to, kDosDate);
      Put32(to, crc);
      Put32(to, uint32_t(body.size()));
      Put32(to, uint32_t(entry.data.size()));
      Put16(to, uint32_t(entry.name.size()));
      Put16(to, 0);  // no extra field
      if (central) {
        Put16(to, 0);  // no comment
        Put16(to, 0);  // disk
        Put16(to, 0);  // internal attributes
        Put32(to, uint32_t(0100644) << 16);  // a regular file, rw-r--r--
        Put32(to, uint32_t(offset));
      }
      to += entry.name;
    };
    header(out, false);
    out += body;
    header(directory, true);
  }
  const uint64_t directory_offset = out.size();
  if (directory_offset + directory.size() + 22 >= kLimit)
    throw std::length_error("the site is too large for a ZIP file without ZIP64");
  out += directory;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, uint32_t(entries.size()));
  Put16(out, uint32_t(entries.size()));
  Put32(out, uint32_t(directory.size()));
  Put32(out, uint32_t(directory_offset));
  Put16(out, 0);
  return out;
}

}  // namespace kab::publish

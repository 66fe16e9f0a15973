// zip: a ZIP archive of whole files in memory, for hosts that take a site as one upload. Each file
// is deflated (zlib) unless that makes it no smaller, when it is stored. Every entry carries the
// same time (1980-01-01 00:00, the format's first), so the same site gives the same bytes. Names are
// UTF-8 and say so (flag bit 11). No ZIP64: a site of 4 GiB or more, or of 65,535 files, is refused.
#pragma once

#include <string>
#include <vector>

#include "formats/bytes.h"

namespace kab::publish {

struct ZipEntry {
  std::string name;  // "/"-separated, relative
  Bytes data;
};

// Throws std::length_error for what needs ZIP64.
Bytes MakeZip(const std::vector<ZipEntry>& entries);

}  // namespace kab::publish

// sha256: the SHA-256 digest of a byte string, as 64 lower-case hexadecimal digits. It names a
// novel's .kab in the reader's memory of which novels may start programs, so a changed novel is
// a new novel; a weaker hash would let an author make a changed file look like the one allowed.
#pragma once

#include "formats/bytes.h"

namespace kab {

Bytes Sha256Hex(BytesView data);

}  // namespace kab

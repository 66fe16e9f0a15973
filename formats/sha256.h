// sha256: the SHA-256 digest of a byte string, as 64 lower-case hexadecimal digits. It names a
// novel's .kab in the reader's memory of which novels may start programs, so a changed novel is
// a new novel; a weaker hash would let an author make a changed file look like the one allowed.
#pragma once

#include "formats/bytes.h"

namespace kab {

Bytes Sha256Hex(BytesView data);
// The same digest without the processor's SHA instructions, which Sha256Hex uses where there are
// any: for the tests, which hold the two to each other.
Bytes Sha256HexPortable(BytesView data);

}  // namespace kab

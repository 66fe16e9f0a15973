/*
 * Counts the characters of Shift-JIS text and scales a page's wait by the speed.
 */
#include "reader/reading_time.h"

#include <algorithm>

#include "formats/cp932.h"

namespace kab::reader {

uint64_t CountCharacters(BytesView sjis) {
  uint64_t count = 0;
  // A lead byte that ends the text has no partner and counts alone.
  for (size_t i = 0; i < sjis.size(); ++i, ++count)
    if (IsLeadByte(sjis[i]) && i + 1 < sjis.size()) ++i;
  return count;
}

uint64_t AutoAdvanceWaitMs(uint64_t characters, int speed_percent) {
  const uint64_t speed = uint64_t(std::clamp(speed_percent, 0, kMaxAutoSpeed));
  return (kAutoAdvanceBaseMs + kAutoAdvancePerCharacterMs * characters) * speed / 100;
}

}  // namespace kab::reader

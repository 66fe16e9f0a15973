// reading_time: how long auto-advance leaves a page up. A base time plus a time for each character
// of the page's text, scaled by the reader's speed setting, so that a long page stays longer; the
// same rule for every front.
//
// Trap: characters, not bytes. A full-width Shift-JIS character is two bytes and one character; a
// count of bytes would leave Japanese text up twice as long as the setting says.
#pragma once

#include <cstdint>

#include "formats/bytes.h"

namespace kab::reader {

// At 100 %: one second, and 60 ms for each character (about 1000 characters a minute, a
// comfortable pace for Japanese prose read silently).
inline constexpr uint32_t kAutoAdvanceBaseMs = 1000;
inline constexpr uint32_t kAutoAdvancePerCharacterMs = 60;
// The speed setting is a percentage of that wait: 0 turns auto-advance off, and up to ten times the
// default wait may be chosen, for readers who need far more time (WCAG 2.2.1).
inline constexpr int kDefaultAutoSpeed = 100;
inline constexpr int kMaxAutoSpeed = 1000;

// Characters of Shift-JIS text: a lead byte and its second byte count one.
uint64_t CountCharacters(BytesView sjis);

// The wait for a page of characters at speed percent (clamped to 0..kMaxAutoSpeed); 0 means never.
uint64_t AutoAdvanceWaitMs(uint64_t characters, int speed_percent);

}  // namespace kab::reader

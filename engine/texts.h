// texts: every text the reader shows of its own, each once, as it shows them (Shift-JIS), and the
// error of a page that cannot go on. Texts are written here in UTF-8 and converted once at first use.
#pragma once

#include <stdexcept>

#include "formats/bytes.h"

namespace kab::engine {

enum class Message {
  kFileAddressError,
  kJumpAddressError,
  kOpen,
  kNext,
  kFullWidthSpace,
  kUnusedSlot,
  kUnreadableSlot,
  kInUse,
  kEraseWarning,
  kWriteError,
  kPleaseEnter,
  kCaptionSuffix,
  kDialogCaption,
  kNoVersion,
  kTextVersion,
  kNotANumber,
  kFlagOutOfRange,
  kBadCounter,
  kPagePastStory,
  kPageTooLong,
  kNovelNotOpen,
  kCannotRead,
  kDamaged,
  kNovelInUse,
  // The status words beside the buttons.
  kStatusTempSaved,
  kStatusTempNotSaved,
  kStatusSoundTooLarge,
  kStatusSlotNotCopied,
  kStatusSkipRead,
  kStatusSkipAll,
  kStatusAuto,
  kStatusEnd,
  kCount
};

BytesView MessageText(Message message);

// A page that cannot go on: its text is the report's (Shift-JIS).
class PageError : public std::runtime_error {
 public:
  explicit PageError(Message message) : std::runtime_error(Bytes(MessageText(message))) {}
};

}  // namespace kab::engine

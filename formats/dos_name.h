// dos_name: the rule by which a DOS name of a record finds the entry it stands for, the same for
// every reader: the disk's (platform/dos_path) and the browser's (fronts/web/file_set). A "\"
// separates directories unless it is the second byte of a double-byte character (表 is 0x95 0x5C);
// a part that is not there as written matches a directory's entry ignoring ASCII letter case, first
// as the bytes stand and then converted to UTF-8. An exact name beats the others, and of several at
// one rank the smallest name (byte order) wins, so the choice never depends on a listing's order.
// Trap: in CP932 a second byte may be a letter ("ア" is 0x83 0x41), which must not fold.
#pragma once

#include <optional>

#include "formats/bytes.h"

namespace kab {

// Every "\" that is not the second byte of a CP932 double-byte character becomes "/".
Bytes DosToSlashes(BytesView name);

// Equal but for the case of ASCII letters; with cp932 the two bytes of a double-byte character must
// match exactly (in UTF-8 no byte of a multi-byte character is ASCII, and every byte folds).
bool EqualIgnoringCase(BytesView pattern, BytesView entry, bool cp932);

// Offered a directory's entries one by one, keeps the best match for one part of a DOS name.
class DosPartMatch {
 public:
  explicit DosPartMatch(BytesView part);
  void Offer(BytesView entry);
  // The entry the part stands for; nullopt when none matched.
  std::optional<Bytes> Best() const;

 private:
  Bytes part_;
  std::optional<Bytes> utf8_;
  int best_rank_ = 4;  // 0 as written, 1 another case, 2 UTF-8 as converted, 3 UTF-8 in another case
  Bytes best_;
};

}  // namespace kab

/*
 * Turns backslashes in CP932 names into slashes and picks, from the entries offered, the one that
 * best fits a CP932 name, comparing both its raw bytes and its UTF-8 form.
 */
#include "formats/dos_name.h"

#include "formats/cp932.h"

namespace kab {

Bytes DosToSlashes(BytesView name) {
  Bytes out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    // The second byte of a pair can be 0x5C, as in 0x83 0x5C, so it is skipped and never becomes a
    // slash.
    if (IsLeadByte(out[i])) {
      ++i;
    } else if (out[i] == '\\') {
      out[i] = '/';
    }
  }
  return out;
}

bool EqualIgnoringCase(BytesView pattern, BytesView entry, bool cp932) {
  if (pattern.size() != entry.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (cp932 && IsLeadByte(pattern[i]) && i + 1 < pattern.size()) {
      if (pattern[i] != entry[i] || pattern[i + 1] != entry[i + 1]) return false;
      ++i;
    } else if (UpperCaseByte(pattern[i]) != UpperCaseByte(entry[i])) {
      return false;
    }
  }
  return true;
}

DosPartMatch::DosPartMatch(BytesView part) : part_(part) {
  Bytes utf8 = Cp932ToUtf8(part);
  // A CP932 name never converts to U+FFFD; it stands for bytes that did not convert.
  if (utf8 != part && utf8.find("\xEF\xBF\xBD") == Bytes::npos) utf8_ = std::move(utf8);
}

void DosPartMatch::Offer(BytesView entry) {
  int rank;
  if (entry == part_) {
    rank = 0;
  } else if (EqualIgnoringCase(part_, entry, true)) {
    rank = 1;
  } else if (utf8_ && entry == *utf8_) {
    rank = 2;
  } else if (utf8_ && EqualIgnoringCase(*utf8_, entry, false)) {
    rank = 3;
  } else {
    return;
  }
  // Equal ranks go to the bytewise smaller entry, so the order of offers does not matter: for
  // A.TXT, A.txt beats a.txt.
  if (rank < best_rank_ || (rank == best_rank_ && entry < best_)) {
    best_rank_ = rank;
    best_ = Bytes(entry);
  }
}

std::optional<Bytes> DosPartMatch::Best() const {
  if (best_rank_ == 4) return std::nullopt;
  return best_;
}

}  // namespace kab

// source_encoding: a source saved as UTF-8, as today's editors save it, turned into the Shift-JIS
// (CP932) bytes the passes read, before the first pass: the 230- and 255-byte rules then count
// CP932 bytes, as for a source written in Shift-JIS.
// Trap: "auto" takes a source for UTF-8 only when it starts with a byte order mark or is valid
// UTF-8 with at least one multi-byte character: Japanese in Shift-JIS is practically never valid
// UTF-8, and a source of ASCII alone reads the same either way. Only the part before the byte 0x1A
// counts, since the reader of the source stops there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/settings.h"
#include "file_io/file_io.h"
#include "formats/bytes.h"

namespace kab {

// Why a source taken for UTF-8 cannot be compiled: the first character without a CP932 form, or
// the first byte sequence that is not UTF-8 (only when KAB_SOURCE_ENCODING=utf-8 says it must be).
struct SourceProblem {
  enum class Kind { kNoShiftJisForm, kNotUtf8 };
  Kind kind = Kind::kNoShiftJisForm;
  int32_t line_number = 0;   // counted as the passes count lines (CR, CR LF, LF)
  std::string character;     // kNoShiftJisForm: the character in UTF-8
  uint32_t code_point = 0;   // kNoShiftJisForm: its code point
};

struct DecodedSource {
  FileBytes text;                        // what the passes read: Shift-JIS bytes
  bool converted = false;                // the source was UTF-8
  bool changed = false;                  // the source file shrank while it was converted
  std::optional<SourceProblem> problem;  // set: text is meaningless, the run must stop
};

DecodedSource DecodeSource(FileBytes source, SourceEncoding encoding);

}  // namespace kab

// diagnostics: every error and warning of a run once more, for editors and their error parsers, as
// GNU lines on standard error in UTF-8: "FILE:LINE: error: TEXT", "FILE:LINE: warning: TEXT" and
// "FILE:LINE: note: TEXT" (a note names the block, or the block name meant), or "FILE: error: TEXT"
// and "KABMAKER: error: TEXT" where no line or no file is concerned. Off unless asked for
// (--diagnostics=gnu, KAB_DIAGNOSTICS=gnu); the classic report on standard output never changes.
// Trap: TEXT is the classic message, converted from Shift-JIS; notes are the only new wording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "formats/bytes.h"

namespace kab {

enum class DiagnosticsFormat { kClassic, kGnu };

// "classic" or "gnu" (the setting or the option's value); nullopt for anything else.
std::optional<DiagnosticsFormat> ParseDiagnosticsFormat(std::string_view text);

class Diagnostics {
 public:
  // file: the source as typed on the command line, which is what an editor resolves.
  Diagnostics(Console& console, DiagnosticsFormat format, std::string file)
      : console_(console), on_(format == DiagnosticsFormat::kGnu), file_(std::move(file)) {}

  bool on() const { return on_; }
  // line_number 0: the file as a whole. Texts are Shift-JIS, as the classic report prints them.
  void Error(int32_t line_number, BytesView sjis_text) { Emit(line_number, "error", sjis_text); }
  void Warning(int32_t line_number, BytesView sjis_text) { Emit(line_number, "warning", sjis_text); }
  void ErrorUtf8(int32_t line_number, std::string_view utf8_text) {
    if (on_) EmitUtf8(line_number, "error", utf8_text);
  }
  void WarningUtf8(int32_t line_number, std::string_view utf8_text) {
    if (on_) EmitUtf8(line_number, "warning", utf8_text);
  }
  // "block 'NAME' starts here", at the block's own line.
  void BlockNote(int32_t block_line_number, BytesView sjis_name);
  void DidYouMean(int32_t line_number, BytesView sjis_name);
  // About the run, not the source: "KABMAKER: error: TEXT".
  void ProgramError(BytesView sjis_text);

 private:
  void Emit(int32_t line_number, std::string_view kind, BytesView sjis_text);
  void EmitUtf8(int32_t line_number, std::string_view kind, std::string_view utf8_text);
  Console& console_;
  bool on_;
  std::string file_;
};

// The block name nearest to target, for a jump that names no block: the fewest characters
// inserted, removed or changed, with letter case ignored, and then the fewest letters whose case
// differs ("next" finds "NEXT" before "NEST"); the earlier block on a tie. nullopt when even the
// nearest needs more than a third of target's characters changed (at least one may always be).
// Names are Shift-JIS: a double-byte character counts as one, and its second byte is never a letter.
std::optional<Bytes> NearestBlockName(BytesView target, const std::vector<Bytes>& block_names);

}  // namespace kab

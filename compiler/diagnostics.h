// diagnostics: every error and warning of a run once more, for editors and their error parsers, as
// GNU lines on standard error in UTF-8: "FILE:LINE: error: TEXT", "FILE:LINE: warning: TEXT" and
// "FILE:LINE: note: TEXT" (a note names the block, or the block name meant), or "FILE: error: TEXT"
// and "KABMAKER: error: TEXT" where no line or no file is concerned. Off unless asked for
// (--diagnostics=gnu, KAB_DIAGNOSTICS=gnu); the classic report on standard output never changes.
// The lines are kept and written when the run ends (Flush, or the destructor): errors first, then
// warnings, each followed by its notes, so that an editor's first entry is the fault that stopped
// the run, and a note is never separated from what it explains.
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
  ~Diagnostics() { Flush(); }
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;
  // Writes what is kept: the errors with their notes, then the warnings with theirs.
  void Flush();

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
  // written: the name as the jump wrote it, so that a name that differs only by blanks says so.
  void DidYouMean(int32_t line_number, BytesView sjis_name, BytesView sjis_written = {});
  // Which error or warning came last, to give it notes later (NoteOf); only while on().
  size_t last() const { return groups_.size() - 1; }
  // A note, in UTF-8, of an earlier error or warning (as last() named it).
  void NoteOf(size_t group, int32_t line_number, std::string_view utf8_text);
  // About the run, not the source: "KABMAKER: error: TEXT".
  void ProgramError(BytesView sjis_text);

 private:
  void Emit(int32_t line_number, std::string_view kind, BytesView sjis_text);
  void EmitUtf8(int32_t line_number, std::string_view kind, std::string_view utf8_text);
  Console& console_;
  bool on_;
  std::string file_;
  struct Group {
    bool error = false;
    std::vector<std::string> lines;  // the error or warning, then its notes
  };
  std::vector<Group> groups_;
};

// The block name nearest to target, for a jump that names no block: the fewest characters
// inserted, removed or changed, with letter case ignored, and then the fewest letters whose case
// differs ("next" finds "NEXT" before "NEST"); the earlier block on a tie. nullopt when even the
// nearest needs more than a third of target's characters changed (at least one may always be).
// Names are Shift-JIS: a double-byte character counts as one, and its second byte is never a letter.
std::optional<Bytes> NearestBlockName(BytesView target, const std::vector<Bytes>& block_names);

}  // namespace kab

#include "compiler/diagnostics.h"

#include <algorithm>
#include <limits>

#include "formats/cp932.h"

namespace kab {

std::optional<DiagnosticsFormat> ParseDiagnosticsFormat(std::string_view text) {
  if (text == "classic") return DiagnosticsFormat::kClassic;
  if (text == "gnu") return DiagnosticsFormat::kGnu;
  return std::nullopt;
}

void Diagnostics::Emit(int32_t line_number, std::string_view kind, BytesView sjis_text) {
  if (on_) EmitUtf8(line_number, kind, Cp932ToUtf8(sjis_text));
}

void Diagnostics::EmitUtf8(int32_t line_number, std::string_view kind, std::string_view utf8_text) {
  std::string line = file_;
  if (line_number > 0) line += ":" + std::to_string(line_number);
  line += ": ";
  line += kind;
  line += ": ";
  line += utf8_text;
  if (kind != "note" || groups_.empty()) groups_.push_back({kind == "error", {}});
  groups_.back().lines.push_back(std::move(line));
}

void Diagnostics::NoteOf(size_t group, int32_t line_number, std::string_view utf8_text) {
  if (!on_ || group >= groups_.size()) return;
  groups_[group].lines.push_back(file_ + ":" + std::to_string(line_number) + ": note: " + std::string(utf8_text));
}

void Diagnostics::Flush() {
  for (const bool errors : {true, false})
    for (const Group& group : groups_)
      if (group.error == errors)
        for (const std::string& line : group.lines) console_.WriteErrorLine(line);
  groups_.clear();
}

void Diagnostics::BlockNote(int32_t block_line_number, BytesView sjis_name) {
  // A block line whose name was refused has no name to give yet.
  if (on_ && !sjis_name.empty()) EmitUtf8(block_line_number, "note", "block '" + Cp932ToUtf8(sjis_name) + "' starts here");
}

void Diagnostics::DidYouMean(int32_t line_number, BytesView sjis_name, BytesView sjis_written) {
  if (!on_) return;
  // Blanks do not show in an editor: a name that differs by them alone is named for what it is.
  const auto trimmed = [](BytesView name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    return name;
  };
  std::string text = "did you mean '" + Cp932ToUtf8(sjis_name) + "'?";
  if (!sjis_written.empty() && sjis_written != sjis_name && trimmed(sjis_written) == sjis_name)
    text += " '" + Cp932ToUtf8(sjis_written) + "' has a blank " +
            (sjis_written.back() == ' ' || sjis_written.back() == '\t' ? "at its end" : "at its start");
  EmitUtf8(line_number, "note", text);
}

void Diagnostics::ProgramError(BytesView sjis_text) {
  if (on_) console_.WriteErrorLine("KABMAKER: error: " + Cp932ToUtf8(sjis_text));
}

namespace {

// A name as its characters: one or two bytes each, ASCII letters folded to upper case for the
// comparison, the case kept beside for the tie-break.
struct Character {
  uint16_t folded;
  uint16_t exact;
};

std::vector<Character> Characters(BytesView name) {
  std::vector<Character> out;
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<uint8_t>(name[i]);
    if (IsLeadByte(name[i]) && i + 1 < name.size()) {
      const auto code = static_cast<uint16_t>(byte << 8 | static_cast<uint8_t>(name[i + 1]));
      out.push_back({code, code});
      i += 2;
    } else {
      out.push_back({static_cast<uint8_t>(UpperCaseByte(name[i])), byte});
      ++i;
    }
  }
  return out;
}

// The edit distance with case ignored, then the case differences along the cheapest alignment,
// as one number: edits weigh more than any count of case differences in names of 8 bytes.
int Distance(const std::vector<Character>& a, const std::vector<Character>& b) {
  constexpr int kEdit = 16;
  std::vector<int> row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = int(j) * kEdit;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = int(i) * kEdit;
    for (size_t j = 1; j <= b.size(); ++j) {
      const Character& x = a[i - 1];
      const Character& y = b[j - 1];
      const int change = x.folded != y.folded ? kEdit : (x.exact != y.exact ? 1 : 0);
      next[j] = std::min({row[j - 1] + change, row[j] + kEdit, next[j - 1] + kEdit});
    }
    std::swap(row, next);
  }
  return row[b.size()];
}

}  // namespace

std::optional<Bytes> NearestBlockName(BytesView target, const std::vector<Bytes>& block_names) {
  const std::vector<Character> wanted = Characters(target);
  const int allowed_edits = std::max<int>(1, int(wanted.size()) / 3);
  int best = std::numeric_limits<int>::max();
  const Bytes* found = nullptr;
  for (const Bytes& name : block_names) {
    if (name.empty()) continue;
    const int d = Distance(wanted, Characters(name));
    if (d < best) {
      best = d;
      found = &name;
    }
  }
  if (found == nullptr || best / 16 > allowed_edits) return std::nullopt;
  return *found;
}

}  // namespace kab

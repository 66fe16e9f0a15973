// commands: a page's effects carried out (lines, colours, other programs; sound effects, background
// music and pictures through playback.h), the sound switches, and the music pause when background
// music ends, which keeps the reader's commands that come while it waits.
#include <algorithm>
#include <utility>
#include <vector>

#include "formats/sha256.h"
#include "reader/record_files.h"
#include "reader/reader.h"
#include "reader/scoped_flag.h"

namespace kab::reader {

namespace {

constexpr uint32_t kMusicPauseMs = 600;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

}  // namespace

// The rule is reader/record_files.h's, shared with the compiler's and the checker's warnings.
std::optional<fs::path> Reader::FindRecordFile(BytesView name, bool program) {
  return reader::FindRecordFile(host_.storage, state_.novel_directory, name, program);
}

Rgb ColourOfCode(int code) {
  static constexpr Rgb kColours[16] = {
      {0, 0, 0},     {0, 0, 255},     {255, 0, 0},   {255, 0, 255}, {0, 255, 0},   {0, 255, 255},
      {255, 255, 0}, {255, 255, 255}, {128, 128, 128}, {0, 0, 128},  {128, 0, 0},   {128, 0, 128},
      {0, 128, 0},   {0, 128, 128},   {128, 128, 0}, {192, 192, 192}};
  return code >= 0 && code < 16 ? kColours[code] : kBlack;
}

void Reader::SetBackgroundColour(int code) {
  host_.memo.SetBackgroundColour(code == kDefaultColour ? kWhite : ColourOfCode(code));
  host_.memo.Repaint();
  novel_.background = uint8_t(code);
}

void Reader::SetTextColour(int code) {
  host_.memo.SetTextColour(code == kDefaultColour ? kBlack : ColourOfCode(code));
  host_.memo.Repaint();
  novel_.text_colour = uint8_t(code);
}

void Reader::ApplyEffect(const engine::Effect& effect) {
  using engine::EffectKind;
  switch (effect.kind) {
    case EffectKind::kClear:
      host_.memo.Clear();
      shown_lines_.clear();
      shown_choice_lines_ = 0;
      break;
    case EffectKind::kLine: ShowLine(effect.text, effect.in_choice_list); break;
    case EffectKind::kBackground: SetBackgroundColour(effect.code); break;
    case EffectKind::kTextColour: SetTextColour(effect.code); break;
    case EffectKind::kSound: PlaySound(false, effect.text); break;
    case EffectKind::kMusic: PlaySound(true, effect.text); break;
    case EffectKind::kPicture: playback_.ShowPicture(effect.text); break;
    case EffectKind::kProgram: StartProgram(effect.call); break;
  }
}

void Reader::ShowLine(Bytes line, bool in_choice_list) {
  host_.memo.AppendLine(line);
  shown_lines_.push_back(std::move(line));
  shown_choice_lines_ = in_choice_list ? shown_choice_lines_ + 1 : 0;
}

void Reader::PlaySound(bool music, BytesView file_name) {
  if (std::optional<Notice> notice = playback_.Play(music, file_name)) Notify(*notice);
}

void Reader::SoundClick(SoundSwitch item) {
  const bool on = playback_.Flip(item);
  UpdateMenu();
  if (!on) playback_.SwitchedOff();
}

void Reader::SetSoundSwitches(bool mid, bool wav, bool other) {
  playback_.SetSwitches({mid, wav, other});
  UpdateMenu();
}

void Reader::Player1Notify(PlayResult result) {
  // An abort is the close of an earlier play, which may arrive after this page's effect began.
  if (playback_.EffectEnded(result)) aids_.SoundEffectEnded();
  if (!playback_.MusicEnded(result)) return;
  if (state_.in_music_pause) return;
  Platform& platform = host_.platform;
  uint32_t deadline = platform.TickCount() + kMusicPauseMs;
  kept_commands_.clear();
  {
    Flagged pause(state_.in_music_pause);
    host_.window.SetBusy(true);
    try {
      while (int32_t(platform.TickCount() - deadline) < 0) platform.ProcessMessages();
    } catch (...) {
      host_.window.SetBusy(false);
      kept_commands_.clear();
      throw;
    }
    host_.window.SetBusy(false);
  }
  // What ran during the pause may have stopped the music; then it stays stopped.
  playback_.PlayMusicAgain();
  RunKeptCommands();
}

// A reader who pressed while the music paused meant the press: dropping it at every loop of the
// music turned pages late or sent the next press down another route. A hand that hammers a key
// in the pause gets a few of its presses, not a run of pages it never saw.
constexpr size_t kMaxKeptCommands = 8;

bool Reader::KeepForAfterPause(KeptCommand command, int tag) {
  if (!state_.in_music_pause) return false;
  if (kept_commands_.size() < kMaxKeptCommands) kept_commands_.emplace_back(command, tag);
  return true;
}

void Reader::RunKeptCommands() {
  const std::vector<std::pair<KeptCommand, int>> kept = std::exchange(kept_commands_, {});
  for (const auto& [command, tag] : kept) {
    switch (command) {
      case KeptCommand::kButton: Button1Click(tag); break;
      case KeptCommand::kBack: GoBack(); break;
      case KeptCommand::kProject1: Project1Click(); break;
      case KeptCommand::kFixed1: Fixed1Click(); break;
    }
  }
}

// The novel's identity for what the reader agreed to: the record file and the index together, since
// the index decides which records a page reaches; a novel whose .kaj alone changed is a new one.
Bytes NovelDigest(const engine::Story& story) {
  Bytes bytes = story.records;
  bytes += "\nKAJ\n";
  for (const IndexEntry& entry : story.index) {
    bytes += char(entry.name.size());
    bytes += entry.name;
    const auto value = static_cast<uint32_t>(entry.value);
    for (int shift = 0; shift < 32; shift += 8) bytes += char(value >> shift);
  }
  return Sha256Hex(bytes);
}

// A novel's program runs only when the reader agrees: the question names the novel and the program
// exactly as it would start, and what is remembered is kept per novel identity.
// A page that names one program many times starts it once; a page that names many programs starts
// the first few and tells of the rest, so that no page keeps the reader answering questions.
constexpr size_t kMaxProgramsPerPage = 8;

void Reader::StartProgram(const engine::ProgramCall& call) {
  std::optional<fs::path> program = FindRecordFile(call.program, true);
  if (!program) return;
  const std::pair<fs::path, std::vector<Bytes>> decided{*program, call.arguments};
  if (std::find(page_programs_.begin(), page_programs_.end(), decided) != page_programs_.end()) return;
  const bool over = page_programs_.size() >= kMaxProgramsPerPage;
  if (!over) page_programs_.push_back(decided);
  if (state_.novel_sha256.empty()) state_.novel_sha256 = NovelDigest(state_.story);
  ProgramRequest request;
  request.title = novel_.title;
  const Bytes kab_name = NovelName(".KAB");
  request.novel = host_.storage.FindFile(kab_name).value_or(fs::path(kab_name));
  request.novel_sha256 = state_.novel_sha256;
  request.program = *program;
  request.arguments = call.arguments;
  if (over || !ConsentToProgram(request)) {
    host_.consent.ProgramNotStarted(request);
    return;
  }
  host_.platform.StartProgram(request.program, request.arguments);
}

bool Reader::ConsentToProgram(const ProgramRequest& request) {
  if (!programs_allowed_) return false;
  ProgramConsent& consent = host_.consent;
  if (std::optional<ProgramAnswer> remembered = consent.RememberedAnswer(request))
    return *remembered == ProgramAnswer::kAlways;
  const ProgramAnswer answer = consent.AskToRunProgram(request);
  if (answer == ProgramAnswer::kAlways || answer == ProgramAnswer::kNever) consent.RememberAnswer(request, answer);
  return answer == ProgramAnswer::kRunOnce || answer == ProgramAnswer::kAlways;
}

}  // namespace kab::reader

// commands: a page's effects carried out (lines, colours, sound effects, background music,
// pictures, other programs), the sound switches, and the replay of background music when it ends.
//
// Trap: the current sound file decides whether music goes on into the next page. It is emptied at
// every page start and compared with the previous page's at a music record, never with what plays.
#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "formats/cp932.h"
#include "reader/record_files.h"
#include "formats/sha256.h"
#include "reader/reader.h"
#include "reader/scoped_flag.h"

namespace kab::reader {

namespace {

constexpr uint32_t kMusicPauseMs = 600;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// From the last "." that stands behind every separator, upper-cased; the second bytes of
// double-byte characters are stepped over. "/" separates as well, since %P% inserts a Linux path.
Bytes Extension(BytesView name) {
  size_t dot = Bytes::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    char b = name[i];
    if (IsLeadByte(b)) {
      ++i;
    } else if (b == '.') {
      dot = i;
    } else if (b == '\\' || b == ':' || b == '/') {
      dot = Bytes::npos;
    }
  }
  return dot == Bytes::npos ? Bytes() : UpperCase(name.substr(dot));
}

}  // namespace

// The rule is reader/record_files.h's, shared with the compiler's and the checker's warnings.
std::optional<fs::path> Reader::FindRecordFile(BytesView name, bool program) {
  return reader::FindRecordFile(toolkit_.storage, state_.novel_directory, name, program);
}

Rgb ColourOfCode(int code) {
  static constexpr Rgb kColours[16] = {
      {0, 0, 0},     {0, 0, 255},     {255, 0, 0},   {255, 0, 255}, {0, 255, 0},   {0, 255, 255},
      {255, 255, 0}, {255, 255, 255}, {128, 128, 128}, {0, 0, 128},  {128, 0, 0},   {128, 0, 128},
      {0, 128, 0},   {0, 128, 128},   {128, 128, 0}, {192, 192, 192}};
  return code >= 0 && code < 16 ? kColours[code] : kBlack;
}

void Reader::SetBackgroundColour(int code) {
  toolkit_.memo.SetBackgroundColour(code == kDefaultColour ? kWhite : ColourOfCode(code));
  toolkit_.memo.Repaint();
  novel_.background = uint8_t(code);
}

void Reader::SetTextColour(int code) {
  toolkit_.memo.SetTextColour(code == kDefaultColour ? kBlack : ColourOfCode(code));
  toolkit_.memo.Repaint();
  novel_.text_colour = uint8_t(code);
}

void Reader::ApplyEffect(const engine::Effect& effect) {
  using engine::EffectKind;
  switch (effect.kind) {
    case EffectKind::kClear:
      toolkit_.memo.Clear();
      shown_lines_.clear();
      shown_choice_lines_ = 0;
      page_lines_from_ = 0;
      break;
    case EffectKind::kLine: ShowLine(effect.text, effect.in_choice_list); break;
    case EffectKind::kBackground: SetBackgroundColour(effect.code); break;
    case EffectKind::kTextColour: SetTextColour(effect.code); break;
    case EffectKind::kSound: PlaySound(false, effect.text); break;
    case EffectKind::kMusic: PlaySound(true, effect.text); break;
    case EffectKind::kPicture: ShowPicture(effect.text); break;
    case EffectKind::kProgram: StartProgram(effect.call); break;
  }
}

void Reader::ShowLine(Bytes line, bool in_choice_list) {
  toolkit_.memo.AppendLine(line);
  shown_lines_.push_back(std::move(line));
  shown_choice_lines_ = in_choice_list ? shown_choice_lines_ + 1 : 0;
}

std::optional<Reader::SoundFile> Reader::FindSound(BytesView file_name) {
  Bytes extension = Extension(file_name);
  bool allowed = extension == ".MID"   ? menu_.mid
                 : extension == ".WAV" ? menu_.wav
                                       : menu_.other;
  if (!allowed) return std::nullopt;
  try {
    std::optional<fs::path> found = FindRecordFile(file_name, false);
    if (!found) return std::nullopt;
    return SoundFile{*found, false};
  } catch (const IoError& error) {
    if (error.error_number() != EFBIG) throw;
    return SoundFile{error.path(), true};
  }
}

// A sound record whose file is missing or switched off changes nothing, so the deciding one is the
// last that finds a file it may play; every record before it would be stopped by the next at once.
std::optional<size_t> Reader::DecidingSound(const std::vector<engine::Effect>& effects) {
  using engine::EffectKind;
  for (size_t i = effects.size(); i-- > 0;) {
    const engine::Effect& effect = effects[i];
    if (effect.kind != EffectKind::kSound && effect.kind != EffectKind::kMusic) continue;
    if (FindSound(effect.text)) return i;
  }
  return std::nullopt;
}

// Each picture record replaces the one before it, so only the page's last picture whose file is
// there stays in view; loading every one of a page of thousands would freeze the reader for that.
std::optional<size_t> Reader::DecidingPicture(const std::vector<engine::Effect>& effects) {
  for (size_t i = effects.size(); i-- > 0;) {
    if (effects[i].kind != engine::EffectKind::kPicture) continue;
    if (FindRecordFile(effects[i].text, false)) return i;
  }
  return std::nullopt;
}

void Reader::PlaySound(bool music, BytesView file_name) {
  std::optional<SoundFile> file = FindSound(file_name);
  if (!file) return;
  toolkit_.memo.Repaint();

  MediaPlayer& player = toolkit_.player;
  try {
    state_.sound_is_bgm = music;
    state_.current_sound = Bytes(file_name);
    if (!music || state_.current_sound != state_.previous_sound) {
      StopSound();
      // The player would read it whole: it stops what played, as any sound record does, and the page
      // goes on without it, as when the device fails.
      if (file->too_large) {
        DropSound();
        if (std::find(told_too_large_.begin(), told_too_large_.end(), file->path) == told_too_large_.end()) {
          told_too_large_.push_back(file->path);
          Notify({NoticeKind::kSoundTooLarge, file->path, {}});
        }
        return;
      }
      player.SetFileName(file->path);
      player.Open();
      state_.player_file = Bytes(file_name);
      player.SetNotify(true);
      player.Play();
      state_.sound_playing = true;
    }
  } catch (const MediaDeviceError&) {
    DropSound();
  }
}

void Reader::DropSound() {
  toolkit_.player.Close();
  state_.player_file.clear();
  state_.sound_playing = false;
  state_.sound_is_bgm = false;
}

void Reader::StopSound() {
  if (!state_.sound_playing) return;
  state_.sound_playing = false;
  toolkit_.player.Close();
  state_.player_file.clear();
}

void Reader::SoundClick(SoundSwitch item) {
  bool& tick = item == SoundSwitch::kMID1 ? menu_.mid : item == SoundSwitch::kWAV1 ? menu_.wav : menu_.other;
  tick = !tick;
  UpdateMenu();
  if (!tick) {
    state_.sound_is_bgm = false;
    StopSound();
  }
}

void Reader::SetSoundSwitches(bool mid, bool wav, bool other) {
  menu_.mid = mid;
  menu_.wav = wav;
  menu_.other = other;
  UpdateMenu();
}

void Reader::Player1Notify(PlayResult result) {
  // An abort is the close of an earlier play, which may arrive after this page's effect began.
  if (!state_.sound_is_bgm && state_.sound_playing && result != PlayResult::kAborted) sound_effect_ended_ = true;
  if (!state_.sound_is_bgm || !state_.sound_playing || result != PlayResult::kSuccessful) return;
  if (state_.in_music_pause) return;
  Platform& platform = toolkit_.platform;
  uint32_t deadline = platform.TickCount() + kMusicPauseMs;
  kept_commands_.clear();
  {
    Flagged pause(state_.in_music_pause);
    toolkit_.window.SetBusy(true);
    try {
      while (int32_t(platform.TickCount() - deadline) < 0) platform.ProcessMessages();
    } catch (...) {
      toolkit_.window.SetBusy(false);
      kept_commands_.clear();
      throw;
    }
    toolkit_.window.SetBusy(false);
  }
  // What ran during the pause may have stopped the music; then it stays stopped.
  if (state_.sound_is_bgm && state_.sound_playing) {
    try {
      toolkit_.player.SetNotify(true);
      toolkit_.player.Play();
    } catch (const MediaDeviceError&) {
      DropSound();
    }
  }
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

void Reader::ShowPicture(BytesView file_name) {
  std::optional<fs::path> file = FindRecordFile(file_name, false);
  if (!file) return;
  GraphicWindow& graphic = toolkit_.graphic;
  Platform& platform = toolkit_.platform;
  graphic.LoadPicture(*file);
  graphic.SetClientSize(graphic.PictureWidth(), graphic.PictureHeight());
  if (graphic.OuterHeight() > platform.ScreenHeight()) graphic.SetOuterHeight(platform.ScreenHeight());
  if (graphic.OuterWidth() > platform.ScreenWidth()) graphic.SetOuterWidth(platform.ScreenWidth());
  graphic.ShowOnTop();
  state_.shown_picture = Bytes(file_name);
  platform.ProcessMessages();
  toolkit_.window.ShowAndRaise();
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
  request.novel = toolkit_.storage.FindFile(kab_name).value_or(fs::path(kab_name));
  request.novel_sha256 = state_.novel_sha256;
  request.program = *program;
  request.arguments = call.arguments;
  if (over || !ConsentToProgram(request)) {
    toolkit_.consent.ProgramNotStarted(request);
    return;
  }
  toolkit_.platform.StartProgram(request.program, request.arguments);
}

bool Reader::ConsentToProgram(const ProgramRequest& request) {
  if (!programs_allowed_) return false;
  ProgramConsent& consent = toolkit_.consent;
  if (std::optional<ProgramAnswer> remembered = consent.RememberedAnswer(request))
    return *remembered == ProgramAnswer::kAlways;
  const ProgramAnswer answer = consent.AskToRunProgram(request);
  if (answer == ProgramAnswer::kAlways || answer == ProgramAnswer::kNever) consent.RememberAnswer(request, answer);
  return answer == ProgramAnswer::kRunOnce || answer == ProgramAnswer::kAlways;
}

}  // namespace kab::reader

// playback: the sound records, the pictures and the sound switches carried out through the host's
// player and graphic window (playback.h).
#include "reader/playback.h"

#include <algorithm>
#include <cerrno>

#include "formats/cp932.h"
#include "reader/record_files.h"

namespace kab::reader {

namespace {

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

bool Playback::Flip(SoundSwitch item) {
  bool& tick = item == SoundSwitch::kMID1 ? switches_.mid : item == SoundSwitch::kWAV1 ? switches_.wav : switches_.other;
  tick = !tick;
  return tick;
}

void Playback::PageBegins() {
  state_.previous_sound = state_.current_sound;
  state_.current_sound.clear();
  HidePicture();
}

std::optional<Playback::SoundFile> Playback::FindSound(BytesView file_name) {
  Bytes extension = Extension(file_name);
  bool allowed = extension == ".MID"   ? switches_.mid
                 : extension == ".WAV" ? switches_.wav
                                       : switches_.other;
  if (!allowed) return std::nullopt;
  try {
    std::optional<fs::path> found = FindRecordFile(host_.storage, novel_directory_, file_name, false);
    if (!found) return std::nullopt;
    return SoundFile{*found, false};
  } catch (const IoError& error) {
    if (error.error_number() != EFBIG) throw;
    return SoundFile{error.path(), true};
  }
}

// A sound record whose file is missing or switched off changes nothing, so the deciding one is the
// last that finds a file it may play; every record before it would be stopped by the next at once.
std::optional<size_t> Playback::DecidingSound(const std::vector<engine::Effect>& effects) {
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
std::optional<size_t> Playback::DecidingPicture(const std::vector<engine::Effect>& effects) {
  for (size_t i = effects.size(); i-- > 0;) {
    if (effects[i].kind != engine::EffectKind::kPicture) continue;
    if (FindRecordFile(host_.storage, novel_directory_, effects[i].text, false)) return i;
  }
  return std::nullopt;
}

std::optional<Notice> Playback::Play(bool music, BytesView file_name) {
  std::optional<SoundFile> file = FindSound(file_name);
  if (!file) return std::nullopt;
  host_.memo.Repaint();

  MediaPlayer& player = host_.player;
  try {
    state_.sound_is_bgm = music;
    state_.current_sound = Bytes(file_name);
    if (!music || state_.current_sound != state_.previous_sound) {
      Stop();
      // The player would read it whole: it stops what played, as any sound record does, and the page
      // goes on without it, as when the device fails.
      if (file->too_large) {
        Drop();
        if (std::find(told_too_large_.begin(), told_too_large_.end(), file->path) == told_too_large_.end()) {
          told_too_large_.push_back(file->path);
          return Notice{NoticeKind::kSoundTooLarge, file->path, {}};
        }
        return std::nullopt;
      }
      player.SetFileName(file->path);
      player.Open();
      state_.player_file = Bytes(file_name);
      player.SetNotify(true);
      player.Play();
      state_.sound_playing = true;
    }
  } catch (const MediaDeviceError&) {
    Drop();
  }
  return std::nullopt;
}

void Playback::Drop() {
  host_.player.Close();
  state_.player_file.clear();
  state_.sound_playing = false;
  state_.sound_is_bgm = false;
}

void Playback::Stop() {
  if (!state_.sound_playing) return;
  state_.sound_playing = false;
  host_.player.Close();
  state_.player_file.clear();
}

void Playback::PageShown() {
  if (state_.current_sound.empty() && state_.sound_playing) Stop();
  if (!state_.sound_is_bgm) state_.current_sound.clear();
}

void Playback::Turning() {
  if (state_.current_sound.empty()) Stop();
}

// An abort is the close of an earlier play, which may arrive after this page's effect began.
bool Playback::EffectEnded(PlayResult result) const {
  return !state_.sound_is_bgm && state_.sound_playing && result != PlayResult::kAborted;
}

bool Playback::MusicEnded(PlayResult result) const {
  return state_.sound_is_bgm && state_.sound_playing && result == PlayResult::kSuccessful;
}

void Playback::PlayMusicAgain() {
  if (!state_.sound_is_bgm || !state_.sound_playing) return;
  try {
    host_.player.SetNotify(true);
    host_.player.Play();
  } catch (const MediaDeviceError&) {
    Drop();
  }
}

void Playback::ShowPicture(BytesView file_name) {
  std::optional<fs::path> file = FindRecordFile(host_.storage, novel_directory_, file_name, false);
  if (!file) return;
  GraphicWindow& graphic = host_.graphic;
  Platform& platform = host_.platform;
  graphic.LoadPicture(*file);
  graphic.SetClientSize(graphic.PictureWidth(), graphic.PictureHeight());
  if (graphic.OuterHeight() > platform.ScreenHeight()) graphic.SetOuterHeight(platform.ScreenHeight());
  if (graphic.OuterWidth() > platform.ScreenWidth()) graphic.SetOuterWidth(platform.ScreenWidth());
  graphic.ShowOnTop();
  state_.shown_picture = Bytes(file_name);
  platform.ProcessMessages();
  host_.window.ShowAndRaise();
}

void Playback::HidePicture() {
  host_.graphic.Hide();
  state_.shown_picture.clear();
}

}  // namespace kab::reader

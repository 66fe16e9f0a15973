// commands: the ">" records of a page body (colours, sound effects, background music, pictures,
// other programs), the sound switches, and the replay of background music when it ends.
//
// Trap: the current sound file decides whether music goes on into the next page. It is emptied at
// every page start and compared with the previous page's at a music record, never with what plays.
#include "formats/records.h"
#include "platform/dos_path.h"
#include "reader/errors.h"
#include "reader/scoped_flag.h"
#include "platform/system.h"
#include "reader/reader.h"

namespace kab::reader {
using namespace kab::platform;  // until the host's Storage takes these calls

namespace {

constexpr uint32_t kMusicPauseMs = 600;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// From the last "." that stands behind every separator, upper-cased; the second bytes of
// double-byte characters are stepped over. "/" separates as well, since %P% inserts a Linux path.
Bytes Extension(BytesView name) {
  size_t dot = Bytes::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t b = uint8_t(name[i]);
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

// Every "%P%" becomes the novel directory; the inserted text is not searched again.
Bytes ExpandPathMarker(BytesView record, BytesView directory) {
  Bytes out;
  size_t from = 0;
  for (size_t at; (at = record.find(kPathMarker, from)) != BytesView::npos; from = at + kPathMarker.size()) {
    out.append(record.substr(from, at - from));
    out.append(directory);
  }
  out.append(record.substr(from));
  if (out.size() > kMaxRecordLength) out.resize(kMaxRecordLength);
  return out;
}

}  // namespace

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

void Reader::ExecuteCommand() {
  Bytes record = ExpandPathMarker(state_.current_record, state_.novel_directory);
  state_.current_record = record;
  BytesView word = BytesView(record).substr(1, 4);
  BytesView rest = record.size() > 5 ? BytesView(record).substr(5) : BytesView();
  if (word == "COL=") {
    SetBackgroundColour(ConvertOrThrow(rest.substr(0, 2)));
  } else if (word == "FCL=") {
    SetTextColour(ConvertOrThrow(rest.substr(0, 2)));
  } else if (word == "WAV=" || word == "BGM=") {
    PlaySound(word == "BGM=", rest);
  } else if (word == "BMP=") {
    ShowPicture(rest);
  } else {
    StartProgram(record);
  }
}

void Reader::PlaySound(bool music, BytesView file_name) {
  std::optional<fs::path> file = FindExistingFile(file_name);
  if (!file) return;
  Bytes extension = Extension(file_name);
  bool allowed = extension == ".MID"   ? menu_.mid
                 : extension == ".WAV" ? menu_.wav
                                       : menu_.other;
  if (!allowed) return;
  toolkit_.memo.Repaint();

  MediaPlayer& player = toolkit_.player;
  try {
    state_.sound_is_bgm = music;
    state_.current_sound = Bytes(file_name);
    if (!music || state_.current_sound != state_.previous_sound) {
      StopSound();
      player.SetFileName(*file);
      player.Open();
      state_.player_file = Bytes(file_name);
      player.SetNotify(true);
      player.Play();
      state_.sound_playing = true;
    }
  } catch (const MediaDeviceError&) {
    player.Close();
    state_.player_file.clear();
    state_.sound_playing = false;
    state_.sound_is_bgm = false;
  }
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
  if (!state_.sound_is_bgm || !state_.sound_playing || result != PlayResult::kSuccessful) return;
  if (state_.in_music_pause) return;
  Platform& platform = toolkit_.platform;
  uint32_t deadline = platform.TickCount() + kMusicPauseMs;
  {
    Flagged pause(state_.in_music_pause);
    toolkit_.window.SetBusy(true);
    try {
      while (int32_t(platform.TickCount() - deadline) < 0) platform.ProcessMessages();
    } catch (...) {
      toolkit_.window.SetBusy(false);
      throw;
    }
    toolkit_.window.SetBusy(false);
  }
  // What ran during the pause may have stopped the music; then it stays stopped.
  if (!state_.sound_is_bgm || !state_.sound_playing) return;
  try {
    toolkit_.player.SetNotify(true);
    toolkit_.player.Play();
  } catch (const MediaDeviceError&) {
    toolkit_.player.Close();
    state_.player_file.clear();
    state_.sound_playing = false;
    state_.sound_is_bgm = false;
  }
}

void Reader::ShowPicture(BytesView file_name) {
  std::optional<fs::path> file = FindExistingFile(file_name);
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

// ">program arguments": the program file runs up to the first blank; the command line is at most
// 249 bytes from byte 2.
void Reader::StartProgram(BytesView record) {
  BytesView line = record.substr(1);
  std::optional<fs::path> program = FindProgram(line.substr(0, line.find(' ')));
  if (!program) return;
  std::vector<Bytes> parts = SplitCommandLine(line.substr(0, 249));
  std::vector<Bytes> arguments;
  if (parts.size() > 1) arguments.assign(parts.begin() + 1, parts.end());
  toolkit_.platform.StartProgram(*program, arguments);
}

}  // namespace kab::reader

// playback: the reader's part for what plays and shows beside the text: the sound switches, the
// sound record that decides a page's sound (a sound effect or background music), whether it plays,
// the file the player has open and the picture the graphic window shows, each as the record named
// it, and which files too large to play this reading has told of. The reader applies a page's
// effects through it and keeps the music pause (it holds the reader's own commands).
//
// Trap: the current sound decides whether music goes on into the next page. It is emptied at every
// page start and compared with the previous page's at a music record, never with what plays.
#pragma once

#include <optional>
#include <vector>

#include "engine/page.h"
#include "formats/bytes.h"
#include "reader/host.h"

namespace kab::reader {

enum class SoundSwitch { kMID1, kWAV1, kOTHER1 };

struct PlaybackState {
  Bytes current_sound;   // the page's deciding sound record's file; empty at each page start
  Bytes previous_sound;  // the page before's, for music that goes on
  bool sound_playing = false;
  bool sound_is_bgm = false;
  Bytes player_file;    // as the record named it, while Player1 has it open
  Bytes shown_picture;  // as the record named it, while the graphic window shows it
};

// Which kinds of sound may play: MIDI files, WAV files and every other kind.
struct SoundSwitches {
  bool mid = true, wav = true, other = true;
};

class Playback {
 public:
  // Record files are looked up in novel_directory as it stands at each call (it ends with "/").
  Playback(const Host& host, const Bytes& novel_directory) : host_(host), novel_directory_(novel_directory) {}

  const PlaybackState& state() const { return state_; }
  const SoundSwitches& switches() const { return switches_; }
  // Nothing plays or shows as far as it knows; the switches stay.
  void Reset() { state_ = PlaybackState(); }

  void SetSwitches(const SoundSwitches& switches) { switches_ = switches; }
  // Turns one switch over and returns it.
  bool Flip(SoundSwitch item);
  // A switch was turned off: what plays stops, and no music goes on into the next page.
  void SwitchedOff() {
    state_.sound_is_bgm = false;
    Stop();
  }

  // A reading starts: the files too large to play are told of again.
  void StartReading() { told_too_large_.clear(); }
  // A page starts: its sound is to be decided, and the picture of the page before goes.
  void PageBegins();
  // The page's last sound record that finds a file it may play, and its last picture whose file is
  // there: only those are carried out, the records before them would be replaced at once.
  std::optional<size_t> DecidingSound(const std::vector<engine::Effect>& effects);
  std::optional<size_t> DecidingPicture(const std::vector<engine::Effect>& effects);
  // A sound record (music or an effect): what to tell the reader, when the file is too large to
  // play and this reading has not told of it yet.
  std::optional<Notice> Play(bool music, BytesView file_name);
  void ShowPicture(BytesView file_name);
  void HidePicture();
  // The page's buttons are about to show: the sound of the page before goes on only as music that
  // this page named again.
  void PageShown();
  // Before a press or a going back: a sound effect stops, music goes on only as far as the next
  // page names it.
  void Turning();
  // No page decides the sound now (an opening, a resume, the end of the story).
  void ForgetSound() { state_.current_sound.clear(); }
  void Stop();

  // Player1's notice of a play's end: whether a sound effect ended, and whether the music did
  // (it plays again after the music pause).
  bool EffectEnded(PlayResult result) const;
  bool MusicEnded(PlayResult result) const;
  // After the music pause: the music plays again unless what ran in the pause stopped it.
  void PlayMusicAgain();
  // A sound effect that plays (not music).
  bool EffectPlaying() const { return state_.sound_playing && !state_.sound_is_bgm; }

 private:
  // The file a sound record plays, when it is there and its switch is on. One above the media size
  // limit is there too, marked too_large: it is never handed to the player.
  struct SoundFile {
    fs::path path;
    bool too_large = false;
  };
  std::optional<SoundFile> FindSound(BytesView file_name);
  // Player1 closed after a sound that cannot play, as after a media device error.
  void Drop();

  Host host_;
  const Bytes& novel_directory_;
  PlaybackState state_;
  SoundSwitches switches_;
  // The sound files too large to play that this reading has told of: music named on page after page
  // is told once.
  std::vector<fs::path> told_too_large_;
};

}  // namespace kab::reader

// playback: what plays and shows beside the text, as the reader keeps it: the sound record that
// decides the page's sound (a sound effect or background music), whether it plays, the file the
// player has open and the picture the graphic window shows, each as the record named it.
//
// Trap: the current sound decides whether music goes on into the next page. It is emptied at every
// page start and compared with the previous page's at a music record, never with what plays.
#pragma once

#include "formats/bytes.h"

namespace kab::reader {

struct PlaybackState {
  Bytes current_sound;   // the page's deciding sound record's file; empty at each page start
  Bytes previous_sound;  // the page before's, for music that goes on
  bool sound_playing = false;
  bool sound_is_bgm = false;
  Bytes player_file;    // as the record named it, while Player1 has it open
  Bytes shown_picture;  // as the record named it, while the graphic window shows it
};

}  // namespace kab::reader

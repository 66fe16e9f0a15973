// spoken_page: what a page says to a listener (the window's voice, a screen reader's notice, the
// web reader's live region): its lines, then each choice with the caption of its button.
// Trap: the engine lays a page's choices out as its last lines (a blank and " A: text" each, or
// "　text" for the one choice on "Next"); those lines are taken off the page, only when they are
// there, so that the choices are said once.
#pragma once

#include <vector>

#include "formats/bytes.h"

namespace kab::reader {

struct SpokenPage {
  std::vector<Bytes> lines;
  std::vector<Bytes> choices;  // "A: text" each, or the one choice's text alone
};

// lines: the page's lines as shown (Shift-JIS); choice_texts: its choices in order, one empty text
// for a bare "Next".
SpokenPage PageToSpeak(const std::vector<Bytes>& lines, const std::vector<Bytes>& choice_texts);
// One utterance: the lines, then the choices, each on a line of its own.
Bytes SpokenText(const SpokenPage& page);

}  // namespace kab::reader

// spoken_page: what a page says to a listener (the window's voice, a screen reader's notice, the
// web reader's live region): its lines, then each choice with the caption of its button.
// Trap: the page shows its choices as its last lines too (the reader's view counts them); those
// lines are left out, so that the choices are said once, from their values.
#pragma once

#include <vector>

#include "engine/page.h"
#include "formats/bytes.h"

namespace kab::reader {

struct ReaderView;

struct SpokenPage {
  std::vector<Bytes> lines;
  std::vector<Bytes> choices;  // "A: text" each, or the one choice's text alone
};

// lines: the lines given to Memo1 since the page was last told (Shift-JIS), the last of what it
// shows; view: the reader's, with the page's choices and how many of Memo1's last lines list them.
SpokenPage PageToSpeak(const std::vector<Bytes>& lines, const ReaderView& view);
// One utterance: the lines, then the choices, each on a line of its own.
Bytes SpokenText(const SpokenPage& page);
// A choice button's name for a screen reader: "A: text", "Next: text" for the one choice on
// Next, the caption alone for a bare Next.
Bytes ChoiceButtonName(const engine::Choice& choice);

}  // namespace kab::reader

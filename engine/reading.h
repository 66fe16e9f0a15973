// reading: the rules between the engine's pages, which the reader carries out and a checker
// follows: the state after a page, the buttons it leaves shown, the state a press on a choice
// leads to, what a page's choice list offered, the end of a reading, the saved form of a state and
// the state a slot reopens at.
// Trap: a page that ends in an address error puts up no buttons of its own. The buttons of the
// page before stay, and a press on one follows that page's choice with the state the failed page
// left: the operations of a no-wait chain that broke count.
#pragma once

#include "engine/page.h"
#include "engine/story.h"
#include "formats/user_data.h"

namespace kab::engine {

// The state after the page as a reader that carried all of it out has it: body colours applied,
// and for the end of the story the next reading's start.
NovelState StateAfter(const Story& story, const Page& page);

// The end record: flags 1 to 500 and counters A to C start again, the next reading starts at the
// first block; later flags and counters and the string variables carry over between readings.
void EndReading(const Story& story, NovelState& state);

// Whether the page shows buttons of its own; false where those of the page before stay.
bool ShowsOwnButtons(const Page& page);

// The block a press on the choice reads next, -1 where the choice names none (the press then
// shows "KAB File address error." and changes nothing).
int32_t ChoiceOffset(const Story& story, const Choice& choice);
// A press on the choice, from the state after the page read last (StateAfter): its target block.
void FollowChoice(const Story& story, NovelState& state, const Choice& choice);
NovelState AfterChoice(const Story& story, const Page& last, const Choice& choice);

// Whether the page read its choice list to the end: it offers choices or "Next", or its list offered
// nothing and the jump after the list, which the list's own block did not hold, ran into the
// variable section (the page's error report). Every place of such a list was read, and only the
// page's choices were offered.
bool ReadWholeList(const Page& page);

// The saved form of a state, as a slot file keeps it: the resume line says "at the start" only
// where the end of the story left the state (at the variable section).
UserData SavedForm(const Story& story, const NovelState& state);
// A slot read back resumes at the block it names.
void ResumeAtSavedBlock(const Story& story, NovelState& state);
// A fresh slot, once its prompts are answered, starts at the story's first block.
void StartAtFirstBlock(const Story& story, NovelState& state);

// The next reading after a page that ended the story: the state after the page (the end's
// resets), saved, read back and resumed. fresh: the slot reads back as a fresh one (the first
// block is named as a fresh slot's), so its opening asks the prompts again and starts at the first
// block (StartAtFirstBlock) once they are answered.
struct Reopening {
  NovelState state;
  bool fresh = false;
};
Reopening ReopenAfterEnd(const Story& story, const Page& ending);

}  // namespace kab::engine

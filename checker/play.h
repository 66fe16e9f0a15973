// play: what a reader does between the engine's pages, for the search and the random routes
// alike: the state of a fresh slot when its first page is read, the state a press leads to, the
// reopening after an end, and the kabplay --batch lines that do the same. The rules are the
// engine's between-page rules (engine/reading.h), which the reader carries out; only the answers
// to the prompts, which a person gives the reader, are chosen here.
// Trap: an end record closes the reading, not the story. The reader saves the slot, and the next
// opening of that slot reads it back and starts at the first block with what the end kept.
#pragma once

#include <optional>
#include <vector>

#include "checker/novel_map.h"
#include "engine/page.h"
#include "engine/story.h"

namespace kab::checker {

// How a page leaves the reader.
enum class PageKind : uint8_t {
  kUnexpanded,    // the search stopped before it read this state's page
  kChoices,       // one button or more lead on
  kEnding,        // the end record
  kJumpError,     // "Jump address error.": a no-wait or "Next" jump names no block
  kAddressError,  // "KAB File address error.": a pressed choice named no block
  kNoWaitCycle,   // a no-wait chain that goes round: a state of it repeats
  kNoWaitBound,   // a no-wait chain the reader cut at its bound of hops without a state repeating
  kRecordBudget,  // more records than any real page reads
  kPageError,     // any other error report (a damaged record)
};

PageKind ClassifyPage(const engine::Page& page);

// The block whose page this is, -1 for none: where its reading stopped, except where a list that
// offers no choice and has no jump after its "?END" reads the next block's first record as the
// target of "Next" (the reader then shows "Jump address error."): that page is the list's block.
int PageBlock(const engine::Story& story, const NovelMap& map, const engine::Page& page);
// Marks the blocks whose records the page read, by block number; a "Next" target read past the
// list's block (see PageBlock) enters nothing.
void MarkEntered(const NovelMap& map, const engine::Page& page, int page_block, std::vector<uint8_t>& entered);

// A prompt whose proposed answer is empty cannot be closed with "Ok" alone; this is typed instead.
inline constexpr BytesView kEmptyAnswer = "x";

// The state of a fresh slot at its first page: the slot file the compiler writes, read back, the
// prompts answered with their proposed values, the first block.
engine::NovelState FreshSlotState(const engine::Story& story, const NovelMap& map);

// The state when the button of choice k (0-based) of a page is pressed.
engine::NovelState AfterChoice(const engine::Story& story, const engine::Page& page, size_t k);
// The state at the first page of the next reading, after the page's end record: the end's
// resets, the slot saved and read back, reopened.
engine::NovelState NextReading(const engine::Story& story, const engine::Page& page);
// Whether that reopening finds the slot fresh and asks the prompts again (only when the first
// block is named as a fresh slot's is).
bool ReopeningAsksPrompts(const engine::Story& story);

// kabplay --batch lines. A route is the buttons pressed from the first page on, 0 standing for
// the reopening of the slot after an end.
std::vector<Bytes> OpeningLines(const NovelMap& map);
std::vector<Bytes> RouteLines(const engine::Story& story, const NovelMap& map, const std::vector<uint8_t>& route);

}  // namespace kab::checker

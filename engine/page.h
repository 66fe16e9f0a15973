// page: RunPage turns the block at the story state's current offset into a page, as a value: what
// the page shows and plays in order (its effects), the choices its buttons follow, and how it
// ended. The same story and state always give the same page; nothing is drawn, played or read
// from a file. The reader applies a page to its windows, a checker explores pages, a backlog keeps
// them.
//
// Trap: a page can fail half-way (a damaged record, a flag number out of range, a colour that is
// no number). The effects before the failure and the state as the failure left it still count:
// the reader shows those effects and then the report, exactly as far as the page got.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/story.h"

namespace kab::engine {

inline constexpr int kButtonCount = 6;

enum class EffectKind {
  kClear,       // Memo1 emptied: the body starts
  kLine,        // a line of Memo1, variables substituted (text)
  kBackground,  // ">COL=": colour code (code)
  kTextColour,  // ">FCL=": colour code (code)
  kSound,       // ">WAV=": file name as the record gives it (text)
  kMusic,       // ">BGM=": file name (text)
  kPicture,     // ">BMP=": file name (text)
  kProgram,     // any other ">" record, "%P%" expanded (text: the whole record)
};

struct ProgramCall {
  Bytes program;  // the DOS name the record gives
  std::vector<Bytes> arguments;
  bool operator==(const ProgramCall&) const = default;
};

struct Effect {
  EffectKind kind = EffectKind::kLine;
  Bytes text;
  int code = 0;
  ProgramCall call;  // kProgram: the record's program and arguments (ParseProgramRecord)
  // kLine: a line of the choice list the page shows its choices in (the blank before the lettered
  // lines and each of them, or the one choice after its full-width space). A listener hears the
  // choices from the page's Choice values, so these lines are left out of what is read aloud.
  bool in_choice_list = false;
  bool operator==(const Effect&) const = default;
};

// A choice as the page offers it, made once here: the reader's buttons, the fronts' keys, the
// voice and the backlog all take it as it stands. Choice k (0-based) of n stands on button n - k,
// so that the first stands at the left.
struct Choice {
  int button = 0;  // 1..kButtonCount
  Bytes label;     // the button's caption: "A".."F" for two or more choices, "Next" for one or none
  Bytes text;      // variables substituted; empty for "Next" without a choice record
  Bytes target;    // block name, up to 8 bytes
  bool operator==(const Choice&) const = default;
};

enum class PageEnd {
  kChoices,           // two to six choices, lettered A..F
  kOneChoice,         // one choice held: shown after a full-width space, on "Next"
  kNext,              // no choice held: "Next" follows the list's default jump
  kEndOfStory,        // the end record: the reading is over
  kFileAddressError,  // the current offset names no block: nothing else happened
  kJumpAddressError,  // a no-wait chain jumped to a missing block, or ran too long
  kNextAddressError,  // "Next" would follow a jump to a missing block
  kFailed,            // see failure and failed_in
};

// Where a failed page stopped, which decides how much of it the reader carries out.
enum class PageStage { kHead, kBody, kChoices };

// Record-file bytes [from, to) that a page read without a jump in between.
struct ReadRange {
  int64_t from = 0;
  int64_t to = 0;
  bool operator==(const ReadRange&) const = default;
};

struct Page {
  std::vector<Effect> effects;
  // Numbered and labelled even when the page failed while gathering them: a reader keeps those
  // behind hidden buttons.
  std::vector<Choice> choices;
  PageEnd end = PageEnd::kFailed;
  // The state after the block head and the no-wait chain. Colours of the body are effects, and the
  // end record's resets are EndReading's (reading.h), so that a page that fails half-way leaves them undone.
  NovelState state;
  bool head_ran = false;  // false only for kFileAddressError: the picture and the sound stay
  int no_wait_hops = 0;   // blocks left through "@NOWAIT"
  PageStage failed_in = PageStage::kHead;
  Bytes failure;          // the general error report's text (Shift-JIS) for kFailed
  bool record_budget_spent = false;  // kFailed because the page read more records than any real page
  // For tools that map a page back onto the novel (a checker, a coverage count); the reader
  // ignores both. Blocks are not named here: a head whose guarded end fails reads on into the next
  // block without any jump, so only the bytes read tell which blocks a page entered and which end
  // record it met. The ranges stand in reading order, each as far as the page read without a jump;
  // ranges that meet are joined.
  std::vector<ReadRange> read;
  std::vector<int> choice_places;  // for each choice, its 1-based place in its block's list
};

Page RunPage(const Story& story, const NovelState& state);
// The same page, made in one the caller keeps from page to page: its lists and strings keep their
// room, so that a reader turning pages does not allocate them anew at every turn.
void RunPage(const Story& story, const NovelState& state, Page& page);

// A program record ">program arguments": the program file runs up to the first blank, the command
// line is at most 249 bytes from byte 2.
// The parts of a command line: runs of blanks (space, tab) separate them, double quotes group
// blanks into a part and are removed (`a"b c"d` is one part `ab cd`, `""` an empty part), and an
// unclosed quote runs to the end. No backslash escapes. Neither byte ever is the second byte of a
// CP932 character, so the bytes are walked as they stand.
std::vector<Bytes> SplitCommandLine(BytesView command_line);
// The record as it stands, before "%P%" is expanded: each "%P%" becomes directory inside the part
// it stands in, and no blank or quote of the directory separates or groups (a novel directory
// with a blank must not split the program's path and start another file). The 249 bytes count the
// expanded line, but the program file is never cut: a deep novel directory keeps its program.
ProgramCall ParseProgramRecord(BytesView record, BytesView directory = {});
// A sound, music or picture record's file name as the page names it: every "%P%" the directory.
Bytes ExpandedFileName(BytesView file_name, BytesView directory);

}  // namespace kab::engine

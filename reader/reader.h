// reader: the reader's handlers. It owns ReaderState and NovelState for the whole run and carries out
// the handlers of the main window, its menu and the media player: it asks the engine for a page
// (RunPage) and applies it to the host, the buttons follow the choices, the menu opens novels, slots
// and the temporary save. Its parts keep their own state and rules: the history (backlog.h), the
// reading aids (reading_aids.h), playback (playback.h) and the slots (save_slots.h). It reaches the
// screen, the sound and the files only through Host.
//
// Trap: the handlers are the one boundary for failures. Each catches what a damaged novel, a damaged
// user data file or the file system can throw and hands it to the general error report, leaving
// done what was done; only ApplicationClosing passes through to the front. The handlers are not
// re-entrant: while a page is applied (a picture lets messages through), presses and menu commands
// are ignored. The music pause is for the music, not for the reader: a press, a going back or an
// opening that comes while it waits is kept and done, in order, once the pause is over.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/page.h"
#include "engine/story.h"
#include "engine/texts.h"
#include "formats/bytes.h"
#include "formats/novel_file.h"
#include "reader/backlog.h"
#include "reader/host.h"
#include "reader/read_marks.h"
#include "reader/playback.h"
#include "reader/reading_aids.h"
#include "reader/save_slots.h"

namespace kab::reader {

// The engine's vocabulary, which the reader speaks throughout.
using engine::ConversionError;
using engine::kButtonCount;
using engine::Message;
using engine::MessageText;
using engine::NovelState;
using engine::PageError;
using ChoiceEntry = engine::Choice;

// The menu items the core changes; the front shows them as the core says.
struct MenuState {
  bool project_visible = true;  // Project1, else Fixed1
  bool temp_enabled = false;    // Temp1
  bool opentmp_enabled = false; // Opentmp1
  bool mid = true, wav = true, other = true;
  bool back_enabled = false;    // Back1: a page of this reading before the current one
};

struct ReaderState {
  bool novel_open = false;
  Bytes program_directory;  // each directory ends with "/"
  Bytes novel_directory;
  Bytes base_name;

  engine::Story story;  // the index, and the record file while the novel is open
  int choice_count = 0;
  std::array<ChoiceEntry, kButtonCount> choices;
  // Whether those choices are on shown buttons: a page that failed among its choices keeps them
  // behind hidden ones.
  bool choices_shown = false;

  bool building_page = false;
  bool in_music_pause = false;
  // The novel named on the command line, for Fixed1.
  Bytes start_directory;
  Bytes start_base_name;
  // The open novel's .kab digest, taken at its first program record.
  Bytes novel_sha256;
};

// What a front may read of the reader, for what it shows beside the host's widgets and for its
// event loop.
struct ReaderView {
  bool novel_open = false;
  bool in_music_pause = false;
  uint8_t background = kDefaultColour;  // the story state's colour codes
  uint8_t text_colour = kDefaultColour;
  Bytes player_file;    // as the record named it, while Player1 has it open
  Bytes shown_picture;  // as the record named it, while the graphic window shows it
  // The choices on the buttons as the page made them, in the page's order; one with an empty text
  // for a bare "Next". Empty while no novel is open. The reader's own: valid while it lives, and
  // as the next call of view() finds them.
  std::span<const ChoiceEntry> choices;
  // How many of Memo1's last lines are the page's choice list: a listener hears the choices from
  // choices instead, so these lines are left out of what is read aloud.
  size_t choice_lines = 0;
  // The status words beside the buttons (Shift-JIS), empty when there is nothing to say.
  Bytes status;
};

class Reader {
 public:
  explicit Reader(const Host& host);
  // Its parts hold references into it.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // FormCreate steps 1 to 3: start values, the program directory (ending with "/"), the novel of
  // the command line when it names an existing file. The front then applies its settings.
  void FormCreate(const fs::path& program_directory, const std::optional<fs::path>& novel);
  // FormDestroy step 1: stop the sound, close the open novel with its save, free the index.
  void FormDestroy();
  // FormDestroy's save with the novel left open, for a front whose window can go away without a
  // close (a browser's tab): the reading and its read marks written as a close would write them.
  // Nothing while a page is being built or no novel is open.
  void SaveReading();

  void Button1Click(int tag);
  void Project1Click();
  void Fixed1Click();
  // A novel handed over by a second copy of the program: from now on the novel of the command line,
  // opened as Fixed1 opens that one (the open novel closed with its save first). False, with
  // nothing changed, when it names no file or a page is being built.
  bool OpenHandedNovel(const fs::path& novel);
  void Temp1Click();
  void Opentmp1Click();
  void SoundClick(SoundSwitch item);
  void SetSoundSwitches(bool mid, bool wav, bool other);  // the settings at start-up
  // The settings can forbid a novel's programs altogether; then none is asked about or started.
  void SetProgramsAllowed(bool allowed) { programs_allowed_ = allowed; }
  void Player1Notify(PlayResult result);
  // Back one page: the story state as the page before the current one began, and that page run
  // again as it was read, its music and picture with it but none of its programs. Ignored at the
  // first page of the reading.
  void GoBack();

  // Skip and auto-advance. Neither runs by itself: the front steps a skip (SkipStep, one page each,
  // so that its event loop turns between pages) and lets reading time pass (PassReadingTime).
  void SetSkipMode(SkipMode mode) { aids_.SetSkipMode(mode); }
  SkipMode skip_mode() const { return aids_.skip_mode(); }
  // Passes the page shown when the skip mode lets it: it offers only "Next", and for kRead it had
  // been read before it was shown. False when the skip stops here (a choice, an unread page, the
  // end of the story, an error, no novel).
  bool SkipStep();
  // Auto-advance and its speed (percent of the default wait, 0 never; see reading_time.h).
  void SetAutoAdvance(bool on) { aids_.SetAutoAdvance(on); }
  void SetAutoSpeed(int percent) { aids_.SetAutoSpeed(percent); }
  int auto_speed() const { return aids_.auto_speed(); }
  bool auto_advance() const { return aids_.auto_advance(); }
  // Whether a sound effect that plays holds auto-advance back until it ends (a front that plays no
  // sound says no: its effects never end by themselves).
  void SetSoundHoldsAutoAdvance(bool holds) { aids_.SetSoundHoldsAutoAdvance(holds); }
  // Lets ms of reading time pass on the page shown: with auto-advance on, a page that offers only
  // "Next" is followed once its wait is over and no sound effect holds it; time left over runs on
  // into the next page. Returns whether a page was turned.
  bool PassReadingTime(uint64_t ms);
  // The auto-advance wait of the page shown, nullopt when auto-advance would not turn it.
  std::optional<uint64_t> AutoAdvanceWait() const;

  // Pressing a choice by what a reader sees of it: its label ('A' to 'F'; "Next" has none) or its
  // place from the left (1 the leftmost). The button it stands on, 0 where no shown choice is so;
  // with no novel open, place 1 is the button that opens one.
  int ButtonOfLabel(char label) const;
  int ButtonOfPlace(int place) const;
  // Button1Click on that button; false, with nothing done, where there is none.
  bool PressLabel(char label);
  bool PressPlace(int place);

  const MenuState& menu_state() const { return menu_; }
  // Brought up to date in place at each call and handed out by reference; its choices are the
  // reader's own, not copies.
  const ReaderView& view() const;
  // What a front asks on every turn of its event loop, without the rest of the view.
  bool novel_open() const { return state_.novel_open; }
  bool in_music_pause() const { return state_.in_music_pause; }
  // The pages of this reading as they were shown, the current one last; kept until another
  // reading starts.
  const Backlog& backlog() const { return history_.pages(); }
  // The pages and the steps of this reading.
  const ReadingHistory& history() const { return history_; }
  // What was read, and the page shown as the skip and auto-advance see it.
  const ReadingAids& reading_aids() const { return aids_; }
  // What plays and shows beside the text.
  const PlaybackState& playback() const { return playback_.state(); }
  // The story state of the page shown: its block, flags, counters, string variables and colours.
  const NovelState& story_state() const { return novel_; }
  // The about box's comment line: the loaded novel's version, or the project's name.
  Bytes AboutComment() const;

  // Whether the last temporary save of this page was written; nullopt before one.
  std::optional<bool> temp_saved() const { return slots_.temp_saved(); }
  // The user data: where they live, the slot in use, the slot dialog's state.
  const SaveSlots& save_slots() const { return slots_; }

 private:
  // The tests look inside; no front does.
  friend class ReaderProbe;

  void RunBlock(int32_t offset);
  void PrepareReadingOfPage();
  void CountPageCharacters(const engine::Page& page);
  void MarkPageRead();
  Bytes StatusText() const;
  void LoadReadMarks();
  void SaveReadMarks();
  bool SoundEffectPlaying() const;
  // The page's lines are moved out of it into the shown lines.
  void ShowPage(engine::Page& page);
  void ApplyEffect(const engine::Effect& effect);
  void ShowLine(Bytes line, bool in_choice_list);
  void ShowChoiceButtons();
  void OpenNovel();
  void CloseNovel();
  // The novel's variable section (title, prompts, start values), read from its .KAB.
  VariableSection ReadNovelVariables();
  void SetBackgroundColour(int code);
  void SetTextColour(int code);
  void OpenNovelFile();
  void LoadIndex();
  // A sound record carried out, the notice it brings told.
  void PlaySound(bool music, BytesView file_name);
  // Tells the front, and keeps the notice in the status words until the page after this one turns.
  void Notify(const Notice& notice);
  std::optional<fs::path> FindRecordFile(BytesView name, bool program);
  void StartProgram(const engine::ProgramCall& call);
  bool ConsentToProgram(const ProgramRequest& request);
  void EndStory();
  void UpdateMenu();
  void UpdateBackItem();
  void StartReading();
  Bytes NovelName(BytesView extension) const;
  void Guarded(const std::function<void()>& fn);
  void AskStringVariables(AboutBox& box);
  // What a handler does when it comes during the music pause: true when it was kept for later.
  enum class KeptCommand { kButton, kBack, kProject1, kFixed1 };
  bool KeepForAfterPause(KeptCommand command, int tag = 0);
  void RunKeptCommands();

  Host host_;
  ReaderState state_;
  // What plays and shows beside the text (playback.h); it looks its files up in the novel directory.
  Playback playback_{host_, state_.novel_directory};
  NovelState novel_;
  MenuState menu_;
  // Held from the opening of a novel to its close, so that no other reader writes its user data.
  std::unique_ptr<NovelLock> novel_lock_;
  bool programs_allowed_ = true;
  // The programs this page has decided on (program and arguments), and how many: a page asks about
  // and starts each program once, and a few at most.
  std::vector<std::pair<fs::path, std::vector<Bytes>>> page_programs_;
  ReadingHistory history_;
  // The last page turned, kept for the room of its lists and strings (RunBlock).
  engine::Page turned_page_;
  // What Memo1 holds, line by line, as the pages' effects left it, and how many of its last lines
  // are a choice list.
  std::vector<Bytes> shown_lines_;
  size_t shown_choice_lines_ = 0;
  mutable ReaderView view_;
  // What came during the music pause, oldest first, with a button's tag.
  std::vector<std::pair<KeptCommand, int>> kept_commands_;
  // A page run again by GoBack: its programs stay unstarted and it is no new step.
  bool replaying_ = false;

  // Reading: what was read, skipping, auto-advance (reading_aids.h) and the status words.
  ReadingAids aids_;
  // The user data's directory, the slots and the saves (save_slots.h).
  SaveSlots slots_{host_, state_.program_directory, state_.novel_directory, state_.base_name,
                   {[this] { return ReadNovelVariables(); }, [this](const Notice& notice) { Notify(notice); },
                    [this](const std::function<void()>& fn) { Guarded(fn); }}};
  // The last notice's status word; it stays through the next page start when it came between pages
  // (at an opening), so that the page it was about shows it.
  std::optional<Message> notice_;
  bool notice_stays_ = false;
  bool story_ended_ = false;
};

// The colour of a code 0..15, black for any other (the defaults of 16 are the callers').
Rgb ColourOfCode(int code);

}  // namespace kab::reader

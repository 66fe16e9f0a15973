// reader: the reader's handlers. It owns ViewerState and NovelState for the whole run and carries out
// the handlers of the main window, its menu and the media player: it asks the engine for a page
// (RunPage) and applies it to the host, the buttons follow the choices, the menu opens novels, slots
// and the temporary save. It reaches the screen, the sound and the files only through Toolkit.
//
// Trap: the handlers are the one boundary for failures. Each catches what a damaged novel, a damaged
// user data file or the file system can throw and hands it to the general error report, leaving
// done what was done; only ApplicationClosing passes through to the front. The handlers are not
// re-entrant: while a page is applied (a picture lets messages through) or the music pause waits,
// presses and menu commands are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/page.h"
#include "engine/story.h"
#include "engine/texts.h"
#include "formats/bytes.h"
#include "reader/host.h"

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
};

enum class SoundSwitch { kMID1, kWAV1, kOTHER1 };

struct ViewerState {
  bool novel_open = false;
  Bytes program_directory;  // each directory ends with "/"
  Bytes novel_directory;
  Bytes base_name;
  Bytes user_data_directory;
  Bytes slot_extension = ".D01";
  bool slot_fresh = false;
  bool slot_missing = false;  // the chosen slot has no file yet: fresh until its first save
  bool eraser_armed = false;

  engine::Story story;  // the index, and the record file while the novel is open
  int choice_count = 0;
  std::array<ChoiceEntry, kButtonCount> choices;

  Bytes current_sound;
  Bytes previous_sound;
  bool sound_playing = false;
  bool sound_is_bgm = false;
  Bytes player_file;   // as the record named it, while Player1 has it open
  Bytes shown_picture; // as the record named it, while the graphic window shows it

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
};

class Reader {
 public:
  explicit Reader(const Toolkit& toolkit);

  // FormCreate steps 1 to 3: start values, the program directory (ending with "/"), the novel of
  // the command line when it names an existing file. The front then applies its settings.
  void FormCreate(const fs::path& program_directory, const std::optional<fs::path>& novel);
  // FormDestroy step 1: stop the sound, close the open novel with its save, free the index.
  void FormDestroy();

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

  const MenuState& menu_state() const { return menu_; }
  ReaderView view() const;
  // The about box's comment line: the loaded novel's version, or the project's name.
  Bytes AboutComment() const;

 private:
  // The tests look inside; no front does.
  friend class ReaderProbe;

  void RunBlock(int32_t offset);
  void ShowPage(const engine::Page& page);
  void ApplyEffect(const engine::Effect& effect);
  void ShowChoiceButtons();
  void StopSound();
  void OpenNovel();
  void CloseNovel();
  void SaveProgress(BytesView name);
  void ShowSlotStatus(AboutBox& box);
  Bytes FreshUserData();
  void EraseSlot(AboutBox& box);
  void SetBackgroundColour(int code);
  void SetTextColour(int code);
  void OpenNovelFile();
  void LoadIndex();
  void LoadProgress(BytesView name);
  void PlaySound(bool music, BytesView file_name);
  std::optional<fs::path> FindSound(BytesView file_name);
  std::optional<fs::path> FindRecordFile(BytesView name, bool program);
  std::optional<size_t> DecidingSound(const std::vector<engine::Effect>& effects);
  std::optional<size_t> DecidingPicture(const std::vector<engine::Effect>& effects);
  void ShowPicture(BytesView file_name);
  void StartProgram(const engine::ProgramCall& call);
  bool ConsentToProgram(const ProgramRequest& request);
  void HideGraphic();
  void EndStory();
  void UpdateMenu();
  Bytes UserDataName(BytesView extension) const;
  Bytes NovelName(BytesView extension) const;
  void Guarded(const std::function<void()>& fn);
  void ShowWriteError();
  void DecideUserDataDirectory();
  void RunSlotDialog(AboutBox& box);
  void AskStringVariables(AboutBox& box);

  Toolkit toolkit_;
  ViewerState state_;
  NovelState novel_;
  MenuState menu_;
  // Held from the opening of a novel to its close, so that no other reader writes its user data.
  std::unique_ptr<NovelLock> novel_lock_;
  bool programs_allowed_ = true;
  // The programs this page has decided on (program and arguments), and how many: a page asks about
  // and starts each program once, and a few at most.
  std::vector<std::pair<fs::path, std::vector<Bytes>>> page_programs_;
};

// The colour of a code 0..15, black for any other (the defaults of 16 are the callers').
Rgb ColourOfCode(int code);

}  // namespace kab::reader

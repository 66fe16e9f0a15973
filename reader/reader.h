// viewer: the reader's core. It owns ViewerState and NovelState for the whole run and carries out
// the handlers of the main window, its menu and the media player: RunBlock turns a block of the
// compiled novel into a page, the buttons follow the choices, the menu opens novels, slots and the
// temporary save. It reaches the screen, the sound and the file dialogs only through Toolkit.
//
// Trap: the handlers are the one boundary for failures. Each catches what a damaged novel, a damaged
// user data file or the file system can throw and hands it to the general error report, leaving
// done what was done; only ApplicationClosing passes through to the front.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "formats/block_index.h"
#include "formats/bytes.h"
#include "formats/novel_file.h"
#include "formats/user_data.h"
#include "reader/host.h"

namespace kab::reader {

inline constexpr int kButtonCount = 6;

// The story state: what a user data file holds, plus where its current block starts.
struct NovelState : UserData {
  int32_t current_offset = -1;
};

struct ChoiceEntry {
  Bytes text;
  Bytes target;  // up to 8 bytes
};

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
  bool eraser_armed = false;

  std::optional<FileBytes> novel_file;  // the open record file
  int64_t record_position = 0;          // where the next record is read
  int64_t records_end = 0;              // a page never reads at or past this offset
  int64_t page_records = 0;             // records the page being built has read
  BlockIndex block_index;
  Bytes current_record;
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
  void Temp1Click();
  void Opentmp1Click();
  void SoundClick(SoundSwitch item);
  void SetSoundSwitches(bool mid, bool wav, bool other);  // the settings at start-up
  void Player1Notify(PlayResult result);

  const ViewerState& viewer_state() const { return state_; }
  const NovelState& novel_state() const { return novel_; }
  const MenuState& menu_state() const { return menu_; }

  // The operations below are the handlers' parts, public for the tests; they throw what the
  // handlers report.
  void RunBlock(int32_t offset);
  Bytes ReadJumpTarget();
  void ExecuteCommand();
  void StopSound();
  void ShowChoiceButtons();
  void OpenNovel();
  void CloseNovel();
  void SaveProgress(const fs::path& path);
  void ShowSlotStatus(AboutBox& box);
  void EraseSlot(AboutBox& box);
  void SetBackgroundColour(int code);
  void SetTextColour(int code);

  // The about box's comment line: the loaded novel's version, or the project's name.
  Bytes AboutComment() const;

  ViewerState& mutable_viewer_state() { return state_; }
  NovelState& mutable_novel_state() { return novel_; }

 private:
  void ReadRecord();
  void OpenNovelFile();
  void LoadIndex();
  void PlaySound(bool music, BytesView file_name);
  void ShowPicture(BytesView file_name);
  void StartProgram(BytesView record);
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
};

// The colour of a code 0..15, black for any other (the defaults of 16 are the callers').
Rgb ColourOfCode(int code);

// The story-state operations on the current record; no input or output.
void ExecuteOperation(NovelState& novel, BytesView record);
bool EvaluateCondition(const NovelState& novel, BytesView condition);
void SubstituteVariables(const NovelState& novel, Bytes& record);

// A number text of a record that does not convert; its what() is the report's text (Shift-JIS).
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(BytesView text);
  // The whole text: a damaged record may hold NUL bytes, which what() would stop at.
  BytesView message() const { return message_; }

 private:
  Bytes message_;
};
int32_t ConvertOrThrow(BytesView text);

}  // namespace kab::reader

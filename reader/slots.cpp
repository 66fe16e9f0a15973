// slots: the slot dialog's status line and eraser, and the temporary save, which all four slots of
// a novel share.
//
// Trap: a slot file may be missing (a novel shipped without them): that slot is fresh, its file
// made at the first save. One that exists but cannot be read is shown as such, never an error that
// ends the opening, so that another slot can still be chosen.
#include <cerrno>

#include "engine/reading.h"
#include "formats/novel_file.h"
#include "formats/records.h"
#include "formats/user_data.h"
#include "reader/reader.h"

namespace kab::reader {

namespace {

constexpr BytesView kTemporaryExtension = ".KA$";

Bytes SlotExtension(int item) {
  if (item < 1 || item > 4) item = 1;
  return Bytes(".D0") + char('0' + item);
}

// Puts a value back however the scope ends.
class Restore {
 public:
  Restore(Bytes& field, Bytes value) : field_(field), saved_(std::move(value)) {}
  ~Restore() { field_ = saved_; }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  Bytes& field_;
  Bytes saved_;
};

}  // namespace

VariableSection Reader::ReadNovelVariables() {
  LoadIndex();
  int32_t variables = FindBlock(state_.story.index, kVariableBlock);
  if (variables < 0) throw FormatError(Damage::kNoVariableSection);
  Bytes file = host_.storage.ReadFile(NovelName(".KAB"), kMaxRecordFileSize);
  RecordReader reader(file);
  reader.Seek(variables);
  return ReadVariableSection(reader);
}

Bytes Reader::FreshUserData() {
  const VariableSection section = ReadNovelVariables();
  return FormatFreshUserData(section.title, section.prompts, section.values, false);
}

void Reader::ShowSlotStatus(AboutBox& box) {
  state_.slot_extension = SlotExtension(box.RadioItem());
  state_.slot_missing = false;
  state_.eraser_armed = false;
  Bytes file;
  try {
    file = host_.storage.ReadFile(UserDataName(state_.slot_extension), kMaxUserDataFileSize);
  } catch (const IoError& e) {
    if (e.error_number() != ENOENT) {
      box.SetCaption(Bytes());
      box.SetComment(MessageText(Message::kUnreadableSlot));
      state_.slot_fresh = false;
      return;
    }
    state_.slot_missing = true;
    file = FreshUserData();
  }
  SlotSummary summary = ParseSlotSummary(file);
  box.SetCaption(summary.title);
  state_.slot_fresh = summary.fresh;
  if (summary.fresh) {
    box.SetComment(MessageText(Message::kUnusedSlot));
  } else if (summary.label == kUndefinedVariable && summary.value == kUndefinedVariable) {
    box.SetComment(MessageText(Message::kInUse));
  } else {
    box.SetComment(Concat({summary.label, ":", summary.value}));
  }
}

void Reader::EraseSlot(AboutBox& box) {
  if (!state_.eraser_armed) {
    box.SetComment(MessageText(Message::kEraseWarning));
    state_.eraser_armed = true;
    return;
  }
  const VariableSection section = ReadNovelVariables();
  novel_.title = section.title;
  novel_.prompts = section.prompts;
  novel_.values = section.values;

  Bytes fresh = FormatFreshUserData(novel_.title, novel_.prompts, novel_.values, false);
  try {
    host_.storage.ReplaceFile(UserDataName(state_.slot_extension), fresh);
  } catch (const ReplaceError& e) {
    if (e.created()) ShowSlotStatus(box);
    box.SetComment(MessageText(Message::kWriteError));
    return;
  }
  ShowSlotStatus(box);
}

void Reader::Temp1Click() {
  if (state_.building_page || state_.in_music_pause) return;
  Guarded([&] {
    playback_.Stop();
    const bool saved = SaveProgress(UserDataName(kTemporaryExtension));
    SaveReadMarks();
    // The status words tell what the save did: after the write-error notice, "saved" would be a lie.
    temp_saved_ = saved;
    menu_.opentmp_enabled = true;
    UpdateMenu();
  });
}

void Reader::Opentmp1Click() {
  if (state_.building_page || state_.in_music_pause) return;
  Guarded([&] {
    playback_.Stop();
    CloseNovel();
    StartReading();
    {
      // The next close saves into the slot in use, whatever happens while the save is read.
      Restore slot(state_.slot_extension, state_.slot_extension);
      state_.slot_extension = Bytes(kTemporaryExtension);
      LoadIndex();
      LoadProgress(UserDataName(kTemporaryExtension));
      engine::ResumeAtSavedBlock(state_.story, novel_);
      playback_.ForgetSound();
      OpenNovelFile();
    }
    SetBackgroundColour(novel_.background);
    SetTextColour(novel_.text_colour);
    state_.choice_count = 0;
    RunBlock(novel_.current_offset);
  });
}

}  // namespace kab::reader

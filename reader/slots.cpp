// slots: the reader's side of its slots (save_slots.h): the novel's variable section that a fresh
// slot is made of, and the temporary save's menu items, made and read back.
#include "engine/reading.h"
#include "formats/novel_file.h"
#include "formats/records.h"
#include "reader/reader.h"

namespace kab::reader {

VariableSection Reader::ReadNovelVariables() {
  LoadIndex();
  int32_t variables = FindBlock(state_.story.index, kVariableBlock);
  if (variables < 0) throw FormatError(Damage::kNoVariableSection);
  Bytes file = host_.storage.ReadFile(NovelName(".KAB"), kMaxRecordFileSize);
  RecordReader reader(file);
  reader.Seek(variables);
  return ReadVariableSection(reader);
}

void Reader::Temp1Click() {
  if (state_.building_page || state_.in_music_pause) return;
  Guarded([&] {
    playback_.Stop();
    const bool saved = slots_.Save(SaveSlots::kTemporaryExtension, state_.story, novel_);
    SaveReadMarks();
    // The status words tell what the save did: after the write-error notice, "saved" would be a lie.
    slots_.NoteTemporarySave(saved);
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
      SaveSlots::ReadingTemporary temporary(slots_);
      LoadIndex();
      slots_.Load(SaveSlots::kTemporaryExtension, novel_);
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

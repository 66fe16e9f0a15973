// save_slots: the user data's directory, the slot dialog, the eraser and the saves (save_slots.h).
#include "reader/save_slots.h"

#include <cerrno>

#include "engine/reading.h"
#include "engine/texts.h"
#include "formats/records.h"
#include "formats/user_data.h"

namespace kab::reader {

namespace {

using engine::Message;
using engine::MessageText;

constexpr int kSlotDialogHeight = 173;
constexpr int kPromptHeight = 124;
constexpr BytesView kWriteProbe = "$$KABTMP.$$$";
constexpr BytesView kPortableSettings = "kab.ini";

Bytes SlotExtension(int item) {
  if (item < 1 || item > 4) item = 1;
  return Bytes(".D0") + char('0' + item);
}

}  // namespace

void SaveSlots::Reset() {
  directory_.clear();
  extension_ = ".D01";
  fresh_ = false;
  missing_ = false;
  eraser_armed_ = false;
}

Bytes SaveSlots::Name(BytesView extension) const { return Concat({directory_, base_name_, extension}); }

Bytes SaveSlots::NovelName(BytesView extension) const {
  return Concat({novel_directory_, base_name_, extension});
}

// A read-only novel's user data go beside the program only in a portable install, one with its
// kab.ini beside it; an installed program's directory (/usr/bin, ~/.local/bin) is no place for
// them. Else they go to a directory of the novel directory's own under the user's data directory.
// The slots are copied there once, through CopyUserDataFile: a slot file of a shared novel may be
// a link to the reader's private files. One that may not be copied is none of the novel's own: the
// reader's copy starts fresh, with a notice, and nothing of what the link points at is read.
void SaveSlots::DecideDirectory() {
  Storage& storage = host_.storage;
  std::optional<bool> read_only = storage.QueryReadOnly(NovelName(".D01"));
  if (!read_only || !*read_only) {
    directory_ = novel_directory_;
    return;
  }
  const bool portable = storage.FindFile(Concat({program_directory_, kPortableSettings})).has_value();
  if (portable && storage.CreateWriteProbe(fs::path(Concat({program_directory_, kWriteProbe}))))
    directory_ = program_directory_;
  else
    directory_ = WithTrailingSlash(storage.FallbackUserDataDirectory(novel_directory_));
  if (storage.FindFile(Name(".D01"))) return;
  for (char slot = '1'; slot <= '4'; ++slot) {
    const char extension[] = {'.', 'D', '0', slot};
    BytesView ext(extension, sizeof extension);
    try {
      // A slot the novel was shipped without stays missing here as well: fresh until saved.
      if (!storage.FindFile(NovelName(ext))) continue;
      storage.CopyUserDataFile(NovelName(ext), Name(ext));
    } catch (const ReplaceError&) {
      ShowWriteError();
    } catch (const IoError& error) {
      calls_.notify({NoticeKind::kSlotNotCopied, error.path(), error.reason()});
      // Made fresh here, so that this slot is the reader's own from now on and the copying, which
      // runs only while slot 1 has no copy, never runs again over the slots saved since.
      try {
        storage.ReplaceFile(Name(ext), FreshUserData());
      } catch (const ReplaceError&) {
        ShowWriteError();
      }
    }
  }
}

void SaveSlots::RemoveStaleTemporaries() {
  for (BytesView extension : {".D01", ".D02", ".D03", ".D04", ".KA$"})
    host_.storage.RemoveStaleTemporaries(Name(extension));
}

void SaveSlots::RunDialog(AboutBox& box, engine::NovelState& novel) {
  box.SetRadioItem(1);
  ShowStatus(box);
  box.SetClientHeight(kSlotDialogHeight);
  box.SetRadioVisible(true);
  box.SetEraseVisible(true);
  box.FocusOk();
  box.on_radio_click = [this, &box] { calls_.guarded([&] { ShowStatus(box); }); };
  box.on_erase_click = [this, &box, &novel] { calls_.guarded([&] { Erase(box, novel); }); };
  while (!box.ShowModal()) {
  }
  box.on_radio_click = nullptr;
  box.on_erase_click = nullptr;
  box.SetEraseVisible(false);
  box.SetRadioVisible(false);
  box.SetClientHeight(kPromptHeight);
}

Bytes SaveSlots::FreshUserData() {
  const VariableSection section = calls_.read_variables();
  return FormatFreshUserData(section.title, section.prompts, section.values, false);
}

void SaveSlots::ShowStatus(AboutBox& box) {
  extension_ = SlotExtension(box.RadioItem());
  missing_ = false;
  eraser_armed_ = false;
  Bytes file;
  try {
    file = host_.storage.ReadFile(Name(extension_), kMaxUserDataFileSize);
  } catch (const IoError& e) {
    if (e.error_number() != ENOENT) {
      box.SetCaption(Bytes());
      box.SetComment(MessageText(Message::kUnreadableSlot));
      fresh_ = false;
      return;
    }
    missing_ = true;
    file = FreshUserData();
  }
  SlotSummary summary = ParseSlotSummary(file);
  box.SetCaption(summary.title);
  fresh_ = summary.fresh;
  if (summary.fresh) {
    box.SetComment(MessageText(Message::kUnusedSlot));
  } else if (summary.label == kUndefinedVariable && summary.value == kUndefinedVariable) {
    box.SetComment(MessageText(Message::kInUse));
  } else {
    box.SetComment(Concat({summary.label, ":", summary.value}));
  }
}

void SaveSlots::Erase(AboutBox& box, engine::NovelState& novel) {
  if (!eraser_armed_) {
    box.SetComment(MessageText(Message::kEraseWarning));
    eraser_armed_ = true;
    return;
  }
  const VariableSection section = calls_.read_variables();
  novel.title = section.title;
  novel.prompts = section.prompts;
  novel.values = section.values;

  Bytes fresh = FormatFreshUserData(novel.title, novel.prompts, novel.values, false);
  try {
    host_.storage.ReplaceFile(Name(extension_), fresh);
  } catch (const ReplaceError& e) {
    if (e.created()) ShowStatus(box);
    box.SetComment(MessageText(Message::kWriteError));
    return;
  }
  ShowStatus(box);
}

void SaveSlots::Load(BytesView extension, engine::NovelState& novel) {
  Bytes file = host_.storage.ReadFile(Name(extension), kMaxUserDataFileSize);
  ParseUserData(file, novel);
}

bool SaveSlots::Save(BytesView extension, const engine::Story& story, const engine::NovelState& novel) {
  const UserData data = engine::SavedForm(story, novel);
  try {
    host_.storage.ReplaceFile(Name(extension), FormatUserData(data));
  } catch (const IoError&) {
    ShowWriteError();
    return false;
  }
  return true;
}

void SaveSlots::ShowWriteError() {
  std::unique_ptr<AboutBox> box = host_.dialogs.CreateAboutBox();
  box->SetComment(MessageText(Message::kWriteError));
  box->ShowModal();
}

bool SaveSlots::HasTemporary() const { return host_.storage.FindFile(Name(kTemporaryExtension)).has_value(); }

}  // namespace kab::reader

// opening: the start and end of the reader, choosing a novel, where its user data lives, the slot
// dialog, the prompts of a first start, and closing with a save.
//
// Trap: every save goes through a temporary file and a rename, so a failed save leaves the old
// file whole; the reader shows the write-error notice and goes on as if it had saved.
#include "engine/reading.h"
#include "formats/novel_file.h"
#include "formats/records.h"
#include "formats/user_data.h"
#include "reader/reader.h"

namespace kab::reader {

namespace {

constexpr int kSlotDialogHeight = 173;
constexpr int kPromptHeight = 124;
constexpr BytesView kWriteProbe = "$$KABTMP.$$$";
constexpr BytesView kPortableSettings = "kab.ini";

// The file-name part cut before its first ".", and the directory with its trailing "/".
void SplitNovelPath(BytesView absolute, Bytes& directory, Bytes& base_name) {
  size_t slash = absolute.rfind('/');
  BytesView name = slash == BytesView::npos ? absolute : absolute.substr(slash + 1);
  base_name = Bytes(StemOf(name));
  directory = WithTrailingSlash(Bytes(slash == BytesView::npos ? BytesView() : absolute.substr(0, slash)));
}

}  // namespace

void Reader::UpdateMenu() {
  MenuItems& menu = host_.menu;
  menu.SetVisible(MenuItem::kProject1, menu_.project_visible);
  menu.SetVisible(MenuItem::kFixed1, !menu_.project_visible);
  menu.SetEnabled(MenuItem::kTemp1, menu_.temp_enabled);
  menu.SetEnabled(MenuItem::kOpentmp1, menu_.opentmp_enabled);
  // The ticks are playback's switches, shown.
  menu_.mid = playback_.switches().mid;
  menu_.wav = playback_.switches().wav;
  menu_.other = playback_.switches().other;
  menu.SetChecked(MenuItem::kMID1, menu_.mid);
  menu.SetChecked(MenuItem::kWAV1, menu_.wav);
  menu.SetChecked(MenuItem::kOTHER1, menu_.other);
  UpdateBackItem();
}

void Reader::UpdateBackItem() {
  menu_.back_enabled = state_.novel_open && history_.CanGoBack();
  host_.menu.SetEnabled(MenuItem::kBack1, menu_.back_enabled);
}

// A reading starts at a novel's opening and at the temporary save's: what was read before belongs
// to another reading, and going back never leaves the one under way.
void Reader::StartReading() {
  history_.StartReading();
  playback_.StartReading();
}

void Reader::FormCreate(const fs::path& program_directory, const std::optional<fs::path>& novel) {
  state_ = ReaderState();
  playback_.Reset();
  novel_ = NovelState();
  state_.program_directory = WithTrailingSlash(program_directory.string());
  if (novel && !novel->empty() && host_.storage.IsNovelFile(*novel)) {
    SplitNovelPath(host_.storage.AbsolutePath(*novel), state_.novel_directory, state_.base_name);
    state_.start_directory = state_.novel_directory;
    state_.start_base_name = state_.base_name;
    menu_.project_visible = false;
  } else {
    menu_.project_visible = true;
  }
  UpdateMenu();
  host_.buttons.SetCaption(1, MessageText(Message::kOpen));
  host_.buttons.SetVisible(1, true);
  for (int n = 2; n <= kButtonCount; ++n) host_.buttons.SetVisible(n, false);
}

void Reader::FormDestroy() {
  Guarded([&] {
    playback_.Stop();
    CloseNovel();
  });
  FreeBlockIndex(state_.story.index);
}

void Reader::SaveReading() {
  if (!state_.novel_open || state_.building_page || state_.in_music_pause) return;
  Guarded([&] {
    SaveProgress(UserDataName(state_.slot_extension));
    SaveReadMarks();
  });
}

void Reader::Project1Click() {
  if (KeepForAfterPause(KeptCommand::kProject1) || state_.building_page) return;
  Guarded([&] {
    std::optional<fs::path> chosen = host_.dialogs.RunOpenDialog();
    if (!chosen) return;
    playback_.Stop();
    CloseNovel();
    SplitNovelPath(host_.storage.AbsolutePath(*chosen), state_.novel_directory, state_.base_name);
    OpenNovel();
  });
}

void Reader::Fixed1Click() {
  if (KeepForAfterPause(KeptCommand::kFixed1) || state_.building_page) return;
  Guarded([&] {
    playback_.Stop();
    CloseNovel();
    state_.novel_directory = state_.start_directory;
    state_.base_name = state_.start_base_name;
    OpenNovel();
  });
}

bool Reader::OpenHandedNovel(const fs::path& novel) {
  if (state_.building_page || state_.in_music_pause) return false;
  if (novel.empty() || !host_.storage.IsNovelFile(novel)) return false;
  Bytes directory, base_name;
  SplitNovelPath(host_.storage.AbsolutePath(novel), directory, base_name);
  // Opening closes (and saves) the novel that is open: a handed novel that another reader holds is
  // refused before that, so the open reading goes on untouched and 開く still means what it did.
  // The open novel itself is held by this reader and is opened again as before.
  const bool same = state_.novel_open && directory == state_.novel_directory && base_name == state_.base_name;
  if (!same && !host_.storage.LockNovel(Concat({directory, base_name, ".KAB"}))) {
    host_.dialogs.ReportError(MessageText(Message::kNovelInUse));
    return true;
  }
  state_.start_directory = std::move(directory);
  state_.start_base_name = std::move(base_name);
  menu_.project_visible = false;
  UpdateMenu();
  Fixed1Click();
  return true;
}

// A read-only novel's user data go beside the program only in a portable install, one with its
// kab.ini beside it; an installed program's directory (/usr/bin, ~/.local/bin) is no place for
// them. Else they go to a directory of the novel directory's own under the user's data directory.
// The slots are copied there once, through CopyUserDataFile: a slot file of a shared novel may be
// a link to the reader's private files. One that may not be copied is none of the novel's own: the
// reader's copy starts fresh, with a notice, and nothing of what the link points at is read.
void Reader::DecideUserDataDirectory() {
  Storage& storage = host_.storage;
  std::optional<bool> read_only = storage.QueryReadOnly(NovelName(".D01"));
  if (!read_only || !*read_only) {
    state_.user_data_directory = state_.novel_directory;
    return;
  }
  const bool portable = storage.FindFile(Concat({state_.program_directory, kPortableSettings})).has_value();
  if (portable && storage.CreateWriteProbe(fs::path(Concat({state_.program_directory, kWriteProbe}))))
    state_.user_data_directory = state_.program_directory;
  else
    state_.user_data_directory = WithTrailingSlash(storage.FallbackUserDataDirectory(state_.novel_directory));
  if (storage.FindFile(UserDataName(".D01"))) return;
  for (char slot = '1'; slot <= '4'; ++slot) {
    const char extension[] = {'.', 'D', '0', slot};
    BytesView ext(extension, sizeof extension);
    try {
      // A slot the novel was shipped without stays missing here as well: fresh until saved.
      if (!storage.FindFile(NovelName(ext))) continue;
      storage.CopyUserDataFile(NovelName(ext), UserDataName(ext));
    } catch (const ReplaceError&) {
      ShowWriteError();
    } catch (const IoError& error) {
      Notify({NoticeKind::kSlotNotCopied, error.path(), error.reason()});
      // Made fresh here, so that this slot is the reader's own from now on and the copying, which
      // runs only while slot 1 has no copy, never runs again over the slots saved since.
      try {
        storage.ReplaceFile(UserDataName(ext), FreshUserData());
      } catch (const ReplaceError&) {
        ShowWriteError();
      }
    }
  }
}

void Reader::RunSlotDialog(AboutBox& box) {
  box.SetRadioItem(1);
  ShowSlotStatus(box);
  box.SetClientHeight(kSlotDialogHeight);
  box.SetRadioVisible(true);
  box.SetEraseVisible(true);
  box.FocusOk();
  box.on_radio_click = [this, &box] { Guarded([&] { ShowSlotStatus(box); }); };
  box.on_erase_click = [this, &box] { Guarded([&] { EraseSlot(box); }); };
  while (!box.ShowModal()) {
  }
  box.on_radio_click = nullptr;
  box.on_erase_click = nullptr;
  box.SetEraseVisible(false);
  box.SetRadioVisible(false);
  box.SetClientHeight(kPromptHeight);
}

void Reader::AskStringVariables(AboutBox& box) {
  box.SetEditVisible(true);
  for (size_t i = 0; i < kVariableCount; ++i) {
    if (novel_.prompts[i] == kUndefinedVariable) continue;
    box.SetComment(Concat({novel_.prompts[i], MessageText(Message::kPleaseEnter)}));
    box.SetEditText(novel_.values[i]);
    box.FocusEdit();
    do box.ShowModal();
    while (box.EditText().empty());
    novel_.values[i] = box.EditText().substr(0, kVariableFieldLength);
  }
  box.SetEditVisible(false);
  box.FocusOk();
}

void Reader::OpenNovel() {
  StartReading();
  novel_lock_.reset();
  // Two readers of one novel would overwrite each other's progress, and one's clean-up below would
  // take the other's save from under it.
  std::unique_ptr<NovelLock> lock = host_.storage.LockNovel(NovelName(".KAB"));
  if (!lock) throw PageError(Message::kNovelInUse);
  DecideUserDataDirectory();
  // A save killed half-way leaves its temporary file; the old file beside it is whole.
  for (BytesView extension : {".D01", ".D02", ".D03", ".D04", ".KA$"})
    host_.storage.RemoveStaleTemporaries(UserDataName(extension));
  std::unique_ptr<AboutBox> box = host_.dialogs.CreateAboutBox();
  RunSlotDialog(*box);
  LoadIndex();
  if (state_.slot_missing) {
    ParseUserData(FreshUserData(), novel_);
  } else {
    LoadProgress(UserDataName(state_.slot_extension));
  }
  engine::ResumeAtSavedBlock(state_.story, novel_);
  playback_.ForgetSound();
  if (state_.slot_fresh) {
    AskStringVariables(*box);
    engine::StartAtFirstBlock(state_.story, novel_);
  }
  box.reset();
  OpenNovelFile();
  // Open from here on, even when its first page fails: the lock goes with it until its close.
  novel_lock_ = std::move(lock);
  menu_.opentmp_enabled = host_.storage.FindFile(UserDataName(".KA$")).has_value();
  menu_.temp_enabled = true;
  UpdateMenu();
  SetBackgroundColour(novel_.background);
  SetTextColour(novel_.text_colour);
  LoadReadMarks();
  state_.choice_count = 0;
  RunBlock(novel_.current_offset);
  host_.window.SetCaption(Concat({novel_.title, MessageText(Message::kCaptionSuffix)}));
}

void Reader::CloseNovel() {
  if (state_.novel_open) {
    state_.story.open = false;
    state_.story.records.clear();
    // Marked closed before the save: a reader who quits at the write-error notice is not asked again.
    state_.novel_open = false;
    // The steps go with the reading; its pages stay to be read back.
    history_.EndSteps();
    UpdateBackItem();
    SaveProgress(UserDataName(state_.slot_extension));
    SaveReadMarks();
  }
  novel_lock_.reset();
  host_.buttons.SetCaption(1, MessageText(Message::kOpen));
  host_.buttons.SetVisible(1, true);
}

bool Reader::SaveProgress(BytesView name) {
  const UserData data = engine::SavedForm(state_.story, novel_);
  try {
    host_.storage.ReplaceFile(name, FormatUserData(data));
  } catch (const IoError&) {
    ShowWriteError();
    return false;
  }
  return true;
}

void Reader::ShowWriteError() {
  std::unique_ptr<AboutBox> box = host_.dialogs.CreateAboutBox();
  box->SetComment(MessageText(Message::kWriteError));
  box->ShowModal();
}

Bytes Reader::AboutComment() const {
  std::optional<Bytes> version;
  const BlockIndex& index = state_.story.index;
  if (!index.empty()) version = FormatVersion(FindBlock(index, kVersionBlock));
  if (!version) return Bytes(MessageText(Message::kNoVersion));
  return Concat({MessageText(Message::kTextVersion), *version});
}

}  // namespace kab::reader

// opening: the start and end of the reader, choosing a novel, its opening through the slots
// (save_slots.h: where its user data live, the slot dialog), the prompts of a first start, and
// closing with a save.
#include "engine/reading.h"
#include "formats/novel_file.h"
#include "formats/records.h"
#include "formats/user_data.h"
#include "reader/reader.h"

namespace kab::reader {

namespace {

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
  slots_.Reset();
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
    slots_.Save(slots_.extension(), state_.story, novel_);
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
  slots_.DecideDirectory();
  slots_.RemoveStaleTemporaries();
  std::unique_ptr<AboutBox> box = host_.dialogs.CreateAboutBox();
  slots_.RunDialog(*box, novel_);
  LoadIndex();
  if (slots_.missing()) {
    ParseUserData(slots_.FreshUserData(), novel_);
  } else {
    slots_.Load(slots_.extension(), novel_);
  }
  engine::ResumeAtSavedBlock(state_.story, novel_);
  playback_.ForgetSound();
  if (slots_.fresh()) {
    AskStringVariables(*box);
    engine::StartAtFirstBlock(state_.story, novel_);
  }
  box.reset();
  OpenNovelFile();
  // Open from here on, even when its first page fails: the lock goes with it until its close.
  novel_lock_ = std::move(lock);
  menu_.opentmp_enabled = slots_.HasTemporary();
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
    slots_.Save(slots_.extension(), state_.story, novel_);
    SaveReadMarks();
  }
  novel_lock_.reset();
  host_.buttons.SetCaption(1, MessageText(Message::kOpen));
  host_.buttons.SetVisible(1, true);
}

Bytes Reader::AboutComment() const {
  std::optional<Bytes> version;
  const BlockIndex& index = state_.story.index;
  if (!index.empty()) version = FormatVersion(FindBlock(index, kVersionBlock));
  if (!version) return Bytes(MessageText(Message::kNoVersion));
  return Concat({MessageText(Message::kTextVersion), *version});
}

}  // namespace kab::reader

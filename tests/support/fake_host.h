// fake_host: the one host for the reader without a front, for the tests, the
// benchmarks and the fuzz targets. It keeps what the core shows as plain data and answers from
// what the caller set up; set up nothing and it draws nothing and plays nothing, and every about
// box closes with Ok.
// Modal about boxes answer from a script: each ShowModal takes the next response (choose a slot,
// erase, type, close with or without Ok); with none left, `unscripted` answers, by default
// CloseWithOk, which types "x" into an edit box left empty, since the core asks a prompt again
// until it holds something and an empty one would ask for ever.
// Trap: a picture not named in `pictures` is not a picture (LoadPicture throws) unless
// `any_picture` gives it a size; the clock moves only in ProcessMessages.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/storage.h"
#include "reader/host.h"

namespace kabtest {

namespace fs = std::filesystem;
using kab::Bytes;
using kab::BytesView;
namespace kv = kab::reader;

struct ShownBox {
  std::string caption;
  std::string comment;
  int client_height = 0;
  bool edit_visible = false, radio_visible = false, erase_visible = false;
};

class FakeHost;

class FakeAboutBox : public kv::AboutBox {
 public:
  explicit FakeAboutBox(FakeHost& kit);
  void SetCaption(BytesView text) override { caption = Bytes(text); }
  void SetComment(BytesView text) override { comment = Bytes(text); }
  void SetEditVisible(bool visible) override { edit_visible = visible; }
  void SetEditText(BytesView text) override { edit_text = Bytes(text); }
  Bytes EditText() const override { return edit_text; }
  void SetRadioVisible(bool visible) override { radio_visible = visible; }
  void SetRadioItem(int item) override { radio_item = item; }
  int RadioItem() const override { return radio_item; }
  void SetEraseVisible(bool visible) override { erase_visible = visible; }
  void SetClientHeight(int height) override { client_height = height; }
  void FocusOk() override { focus = "ok"; }
  void FocusEdit() override { focus = "edit"; }
  bool ShowModal() override;

  // What a reader does in the box: choose a slot, press the eraser, type.
  void Choose(int item) {
    radio_item = item;
    if (on_radio_click) on_radio_click();
  }
  void Erase() {
    if (on_erase_click) on_erase_click();
  }

  FakeHost& kit;
  Bytes caption;
  Bytes comment;
  bool edit_visible = false, radio_visible = false, erase_visible = false;
  Bytes edit_text;
  int radio_item = 1;
  int client_height = 120;
  std::string focus = "ok";
};

// A response runs while the box is up and says whether the box closes with Ok.
using Response = std::function<bool(FakeAboutBox&)>;
inline Response Ok() {
  return [](FakeAboutBox&) { return true; };
}
inline Response Cancel() {
  return [](FakeAboutBox&) { return false; };
}
inline Response ChooseSlot(int item) {
  return [item](FakeAboutBox& box) {
    box.Choose(item);
    return true;
  };
}
inline Response Type(const std::string& sjis) {
  return [sjis](FakeAboutBox& box) {
    box.edit_text = sjis;
    return true;
  };
}
// Runs fn in the box and leaves it up (the box is shown again).
inline Response Do(std::function<void(FakeAboutBox&)> fn) {
  return [fn](FakeAboutBox& box) {
    fn(box);
    return false;
  };
}
// What a box does when no response is left: Ok, with "x" typed into a shown edit box left empty.
bool CloseWithOk(FakeAboutBox& box);

// The real files, except that the directories in the host's read_only answer as not writable,
// and the fallback directory is the host's.
class FakeStorage : public kab::platform::FileStorage {
 public:
  explicit FakeStorage(FakeHost& kit) : kit_(kit) {}
  std::optional<bool> QueryReadOnly(BytesView name) override;
  bool CreateWriteProbe(const fs::path& file) override;
  Bytes FallbackUserDataDirectory(BytesView novel_directory) override;
  // In the host's read_marks_directory; none when it is empty, so no test writes to the home.
  Bytes ReadMarksName(BytesView novel_directory, BytesView base_name) override;

 private:
  FakeHost& kit_;
};

class FakeHost : public kv::TextArea,
                    public kv::ChoiceButtons,
                    public kv::MenuItems,
                    public kv::MainWindow,
                    public kv::Dialogs,
                    public kv::MediaPlayer,
                    public kv::GraphicWindow,
                    public kv::Platform,
                    public kv::ProgramConsent {
 public:
  kv::Host host() { return {*this, *this, *this, *this, *this, *this, *this, *this, storage, *this}; }

  // Memo1
  void Clear() override { memo.clear(); }
  void AppendLine(BytesView line) override { memo.emplace_back(line); }
  void SetBackgroundColour(kv::Rgb colour) override { background = colour; }
  void SetTextColour(kv::Rgb colour) override { text_colour = colour; }
  void Repaint() override { ++repaints; }
  // Buttons
  void SetVisible(int number, bool visible) override {
    button_visible[size_t(number)] = visible;
    if (!visible && focus == number) focus = 0;
  }
  void SetCaption(int number, BytesView caption) override { button_caption[size_t(number)] = Bytes(caption); }
  void SetFocus(int number) override { focus = number; }
  // Menu
  void SetVisible(kv::MenuItem item, bool visible) override { menu_visible[item] = visible; }
  void SetEnabled(kv::MenuItem item, bool enabled) override { menu_enabled[item] = enabled; }
  void SetChecked(kv::MenuItem item, bool checked) override { menu_checked[item] = checked; }
  // Main window
  void SetCaption(BytesView caption) override { window_caption = Bytes(caption); }
  void ShowAndRaise() override { ++raises; }
  void SetBusy(bool busy) override { busy_log.push_back(busy); }
  // Dialogs
  std::unique_ptr<kv::AboutBox> CreateAboutBox() override { return std::make_unique<FakeAboutBox>(*this); }
  std::optional<fs::path> RunOpenDialog() override;
  void ReportError(BytesView text) override { errors.emplace_back(text); }
  void ShowNotice(const kv::Notice& notice) override { notices.push_back(notice); }
  // Player1
  void SetFileName(const fs::path& file) override;
  void Open() override;
  void SetNotify(bool notify) override { player_notify = notify; }
  void Play() override;
  void Close() override;
  // TForm2
  void LoadPicture(const fs::path& file) override;
  int PictureWidth() const override { return picture.first; }
  int PictureHeight() const override { return picture.second; }
  void SetClientSize(int width, int height) override {
    client_width = width;
    client_height = height;
  }
  // A border of 4 on each side and a title bar of 24.
  int OuterWidth() const override { return outer_width ? outer_width : client_width + 8; }
  int OuterHeight() const override { return outer_height ? outer_height : client_height + 32; }
  void SetOuterWidth(int width) override { outer_width = width; }
  void SetOuterHeight(int height) override { outer_height = height; }
  void ShowOnTop() override { graphic_shown = true; }
  void Hide() override { graphic_shown = false; }
  // Platform
  void ProcessMessages() override;
  uint32_t TickCount() override { return tick; }
  int ScreenWidth() const override { return 640; }
  int ScreenHeight() const override { return 480; }
  void StartProgram(const fs::path& program, const std::vector<Bytes>& arguments) override;

  // The consent: remembered answers by novel path and digest, the reader's answer from program_answer.
  std::optional<kv::ProgramAnswer> RememberedAnswer(const kv::ProgramRequest& request) override;
  void RememberAnswer(const kv::ProgramRequest& request, kv::ProgramAnswer answer) override;
  kv::ProgramAnswer AskToRunProgram(const kv::ProgramRequest& request) override {
    asked.push_back(request);
    return program_answer;
  }
  void ProgramNotStarted(const kv::ProgramRequest& request) override { not_started.push_back(request); }

  std::string MemoText() const;
  // The visible buttons from 6 down to 1 as "N=Caption".
  std::string Buttons() const;

  std::vector<Bytes> memo;
  kv::Rgb background{255, 255, 255}, text_colour{};
  int repaints = 0;
  std::array<bool, 7> button_visible{};
  std::array<Bytes, 7> button_caption;
  int focus = 0;
  std::map<kv::MenuItem, bool> menu_visible, menu_enabled, menu_checked;
  Bytes window_caption;
  int raises = 0;
  std::vector<bool> busy_log;
  std::deque<std::optional<fs::path>> open_answers;
  std::deque<Response> responses;
  Response unscripted = CloseWithOk;
  std::vector<ShownBox> shown_boxes;
  std::vector<Bytes> errors;
  std::vector<kv::Notice> notices;
  fs::path player_file;
  bool player_open = false, player_notify = false, playing = false;
  std::vector<std::string> player_log;
  std::set<std::string> failing_sounds;
  std::map<std::string, std::pair<int, int>> pictures;  // file name -> width and height
  std::optional<std::pair<int, int>> any_picture;       // the size of every other file
  std::pair<int, int> picture{};
  int client_width = 200, client_height = 100, outer_width = 0, outer_height = 0;
  bool graphic_shown = false;
  uint32_t tick = 1000;
  int processed = 0;
  std::function<void()> during_messages;
  std::vector<std::string> started;
  // A reader who agrees to each program once, unless a test says otherwise.
  kv::ProgramAnswer program_answer = kv::ProgramAnswer::kRunOnce;
  std::vector<kv::ProgramRequest> asked, not_started;
  std::map<std::pair<std::string, Bytes>, kv::ProgramAnswer> remembered;
  std::set<std::string> read_only;  // directories the current user cannot write
  Bytes fallback_directory;
  Bytes read_marks_directory;  // ends with "/"; empty: the read marks are kept in memory alone
  FakeStorage storage{*this};
};

}  // namespace kabtest

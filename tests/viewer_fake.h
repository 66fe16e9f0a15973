// viewer_fake: a toolkit for the reader's core that keeps what the core shows as plain data, and a
// compiled novel made from source lines for each test. Modal about boxes answer from a script: each
// ShowModal takes the next response (choose a slot, erase, type, close with or without Ok); with
// none left it closes with Ok.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler_test_support.h"
#include "test_support.h"
#include "platform/files.h"
#include "platform/storage.h"
#include "reader_probe.h"
#include "reader/reader.h"

namespace kabtest {

using kab::Bytes;
using kab::BytesView;
namespace kv = kab::reader;
using Probe = kab::reader::ReaderProbe;

struct ShownBox {
  std::string caption;
  std::string comment;
  int client_height = 0;
  bool edit_visible = false, radio_visible = false, erase_visible = false;
};

class FakeToolkit;

class FakeAboutBox : public kv::AboutBox {
 public:
  explicit FakeAboutBox(FakeToolkit& kit);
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

  FakeToolkit& kit;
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

class FakeToolkit;

// The real files, with the read-only test, the write probe and the fallback directory answered
// from the toolkit's settings.
class FakeStorage : public kab::platform::FileStorage {
 public:
  explicit FakeStorage(FakeToolkit& kit) : kit_(kit) {}
  std::optional<bool> QueryReadOnly(BytesView name) override;
  bool CreateWriteProbe(const fs::path& file) override;
  Bytes FallbackUserDataDirectory() override;

 private:
  FakeToolkit& kit_;
};

class FakeToolkit : public kv::TextArea,
                    public kv::ChoiceButtons,
                    public kv::MenuItems,
                    public kv::MainWindow,
                    public kv::Dialogs,
                    public kv::MediaPlayer,
                    public kv::GraphicWindow,
                    public kv::Platform {
 public:
  kv::Toolkit toolkit() { return {*this, *this, *this, *this, *this, *this, *this, *this, storage}; }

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
  std::optional<fs::path> RunOpenDialog() override {
    if (open_answers.empty()) return std::nullopt;
    std::optional<fs::path> answer = open_answers.front();
    open_answers.pop_front();
    return answer;
  }
  void ReportError(BytesView text) override { errors.emplace_back(text); }
  // Player1
  void SetFileName(const fs::path& file) override { player_file = file; player_log.push_back("file " + file.filename().string()); }
  void Open() override {
    player_log.push_back("open");
    if (failing_sounds.count(player_file.filename().string())) throw kv::MediaDeviceError("no device");
    player_open = true;
  }
  void SetNotify(bool notify) override { player_notify = notify; }
  void Play() override {
    player_log.push_back("play");
    playing = true;
  }
  void Close() override {
    player_log.push_back("close");
    player_open = false;
    playing = false;
  }
  // TForm2
  void LoadPicture(const fs::path& file) override {
    auto size = pictures.find(file.filename().string());
    if (size == pictures.end()) throw std::runtime_error("not a picture");
    picture = size->second;
  }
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
  void ProcessMessages() override {
    ++processed;
    tick += 50;
    if (during_messages) during_messages();
  }
  uint32_t TickCount() override { return tick; }
  int ScreenWidth() const override { return 640; }
  int ScreenHeight() const override { return 480; }
  void StartProgram(const fs::path& program, const std::vector<Bytes>& arguments) override {
    std::string line = program.string();
    for (const Bytes& a : arguments) line += " " + a;
    started.push_back(line);
  }

  std::string MemoText() const {
    std::string text;
    for (const Bytes& line : memo) text += line + "\n";
    return text;
  }
  // The visible buttons from 6 down to 1 as "N=Caption".
  std::string Buttons() const {
    std::string out;
    for (int n = 6; n >= 1; --n)
      if (button_visible[size_t(n)]) out += (out.empty() ? "" : " ") + std::to_string(n) + "=" + button_caption[size_t(n)];
    return out;
  }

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
  std::vector<ShownBox> shown_boxes;
  std::vector<Bytes> errors;
  fs::path player_file;
  bool player_open = false, player_notify = false, playing = false;
  std::vector<std::string> player_log;
  std::set<std::string> failing_sounds;
  std::map<std::string, std::pair<int, int>> pictures;
  std::pair<int, int> picture{};
  int client_width = 200, client_height = 100, outer_width = 0, outer_height = 0;
  bool graphic_shown = false;
  uint32_t tick = 1000;
  int processed = 0;
  std::function<void()> during_messages;
  std::vector<std::string> started;
  std::set<std::string> read_only;  // directories the current user cannot write
  Bytes fallback_directory;
  FakeStorage storage{*this};
};

inline std::optional<bool> FakeStorage::QueryReadOnly(BytesView name) {
  fs::path file = kab::platform::ExistingOrAsGiven(name);
  std::error_code error;
  if (!fs::exists(file, error)) return std::nullopt;
  return kit_.read_only.count(file.parent_path().string()) > 0;
}

inline bool FakeStorage::CreateWriteProbe(const fs::path& file) {
  if (kit_.read_only.count(file.parent_path().string())) return false;
  WriteFile(file, "");
  return true;
}

inline Bytes FakeStorage::FallbackUserDataDirectory() { return kit_.fallback_directory; }

inline FakeAboutBox::FakeAboutBox(FakeToolkit& toolkit)
    : kit(toolkit), caption(Sjis("KABブラウザ Dialog")) {}

inline bool FakeAboutBox::ShowModal() {
  kit.shown_boxes.push_back({caption, comment, client_height, edit_visible, radio_visible, erase_visible});
  if (kit.responses.empty()) return true;
  Response response = kit.responses.front();
  kit.responses.pop_front();
  return response(*this);
}

// A novel compiled by KABMAKER from UTF-8 source lines, in a directory of its own.
struct CompiledNovel {
  TempDir dir;
  fs::path kab;
  fs::path Path(const std::string& name) const { return dir / name; }
};

inline std::unique_ptr<CompiledNovel> CompileNovel(const std::vector<std::string>& utf8_lines,
                                                   const std::string& name = "novel") {
  auto novel = std::make_unique<CompiledNovel>();
  WriteFile(novel->dir / (name + ".txt"), SjisLines(utf8_lines));
  RunResult result = RunCompiler(novel->dir.path(), {name + ".txt"});
  if (result.exit_code != 0) ADD_FAILURE() << "KABMAKER failed:\n" << result.out;
  novel->kab = novel->dir / (name + ".kab");
  return novel;
}

// A novel with %1 and %3 defined and %2 left undefined, so only %1 and %3 are asked for. START's
// head sets flag 1 and raises counter K, which shows whether the head ran.
inline const std::vector<std::string> kVariablesNovel = {
    "TITLE=試験", "%1=名前は？,ハル", "%3=好きな色は？,あお",
    "#START", "!001", "!K+", "はじめ%1。", "?END", "SECOND",
    "#SECOND", "つぎ%1%3。", "?END", "THIRD",
    "#THIRD", "みっつめ。", "?END", "LAST",
    "#LAST", "おわり。", "/"};

// A file's lines without their CR LF.
inline std::vector<std::string> Lines(const std::string& bytes) {
  EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << "text after the last CR LF";
  return SplitLines(bytes);
}

// A core on a fake toolkit, created as the main window creates it.
struct Reader {
  FakeToolkit kit;
  kv::Reader viewer{kit.toolkit()};
  TempDir program_dir;

  explicit Reader(const std::optional<fs::path>& novel = std::nullopt) {
    viewer.FormCreate(program_dir.path(), novel);
  }
  // Project1Click on path, every about box answered with Ok unless responses are queued.
  void Open(const fs::path& path) {
    kit.open_answers.push_back(path);
    viewer.Project1Click();
  }
};

}  // namespace kabtest

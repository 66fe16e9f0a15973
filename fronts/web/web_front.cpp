// web_front: the reader's host in the browser, and the functions the page's script calls. Every
// widget call is handed to the script (kab.js) at once, as UTF-8; files live in the script's memory
// and in IndexedDB, and this side keeps only their names (FileSet) to resolve DOS names as the
// desktop does. Three calls wait for the page (the modal box, the pause's message loop, a picture's
// decoding): the module is built with Asyncify and those are its only suspending imports.
// Trap: while the module waits in one of them the script must not call in, since the reader's
// handlers are not re-entrant; the script holds every press and end of play until the call that
// waits has returned, and the box's own buttons come back as the result of the wait instead.
#include <emscripten.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/cp932.h"
#include "formats/novel_file.h"
#include "formats/sha256.h"
#include "fronts/kit/handler_runner.h"
#include "fronts/kit/reading_controls.h"
#include "fronts/web/file_set.h"
#include "reader/contrast.h"
#include "reader/reader.h"
#include "reader/spoken_page.h"

namespace kab::web {

namespace {

// The script's side, in kab.js: Module.kabHost.
EM_JS(void, JsCall, (const char* name, int a, int b, int c), {
  Module.kabHost[UTF8ToString(name)](a, b, c);
});
EM_JS(void, JsCallText, (const char* name, int a, const char* text), {
  Module.kabHost[UTF8ToString(name)](a, UTF8ToString(text));
});
EM_JS(int, JsCallInt, (const char* name, int a), {
  return Module.kabHost[UTF8ToString(name)](a);
});
EM_JS(int, JsCallTextInt, (const char* name, const char* text), {
  return Module.kabHost[UTF8ToString(name)](UTF8ToString(text));
});
// The bytes of a file in the script's memory, copied into a malloc'd buffer; -1 when there is none.
EM_JS(int, JsReadFile, (const char* path, char** data), {
  const bytes = Module.kabHost.readFile(UTF8ToString(path));
  if (!bytes) return -1;
  const p = _malloc(bytes.length || 1);
  HEAPU8.set(bytes, p);
  HEAP32[data >> 2] = p;
  return bytes.length;
});
EM_JS(void, JsWriteFile, (const char* path, const char* data, int size), {
  Module.kabHost.writeFile(UTF8ToString(path), HEAPU8.slice(data, data + size));
});
EM_JS(char*, JsEditText, (int box), {
  const s = Module.kabHost.boxEditValue(box);
  const n = lengthBytesUTF8(s) + 1;
  const p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});
// The suspending three.
EM_ASYNC_JS(int, JsShowModal, (int box), { return await Module.kabHost.boxShowModal(box); });
EM_ASYNC_JS(void, JsProcessMessages, (), { await Module.kabHost.processMessages(); });
// Width and height packed, or 0 with the failure's text left for JsPictureError.
EM_ASYNC_JS(int, JsLoadPicture, (const char* path), {
  return await Module.kabHost.loadPicture(UTF8ToString(path));
});

Bytes Utf8(BytesView sjis) { return Cp932ToUtf8(sjis); }

// What the script hands back (typed text): each character that has a CP932 form, as a widget would.
Bytes Sjis(std::string_view utf8) {
  Bytes out;
  for (size_t i = 0; i < utf8.size();) {
    size_t n = 1;
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xF0) n = 4; else if (lead >= 0xE0) n = 3; else if (lead >= 0xC0) n = 2;
    if (std::optional<Bytes> one = Utf8ToCp932(utf8.substr(i, n))) out += *one;
    i += n;
  }
  return out;
}

// The edit box takes at most 16 bytes and never half of a double-byte character.
Bytes CutToEditLimit(BytesView text) { return CutToCharacters(text, kVariableFieldLength); }

class WebTextArea : public reader::TextArea {
 public:
  void Clear() override {
    JsCall("memoClear", 0, 0, 0);
    lines_.clear();
  }
  void AppendLine(BytesView line) override {
    JsCallText("memoAppend", 0, Utf8(line).c_str());
    lines_.emplace_back(line);
  }
  // The lines given since the last call (or since the Clear after it): the new part of the page,
  // which the page tells a screen reader once.
  std::vector<Bytes> TakeNewLines() {
    std::vector<Bytes> lines = std::move(lines_);
    lines_.clear();
    return lines;
  }
  void SetBackgroundColour(reader::Rgb c) override {
    background_ = c;
    ApplyColours();
  }
  void SetTextColour(reader::Rgb c) override {
    text_ = c;
    ApplyColours();
  }
  // The reader's choice to see text that stands out from its background, whatever the novel set.
  void SetContrastOverride(bool on) {
    contrast_ = on;
    ApplyColours();
  }
  void Repaint() override {}

 private:
  void ApplyColours() {
    const reader::Rgb text = contrast_ ? reader::ReadableTextColour(text_, background_) : text_;
    JsCall("memoBackground", background_.red, background_.green, background_.blue);
    JsCall("memoText", text.red, text.green, text.blue);
  }

  std::vector<Bytes> lines_;
  reader::Rgb background_{255, 255, 255};
  reader::Rgb text_{0, 0, 0};
  bool contrast_ = false;
};

class WebButtons : public reader::ChoiceButtons {
 public:
  void SetVisible(int number, bool visible) override { JsCall("buttonVisible", number, visible, 0); }
  void SetCaption(int number, BytesView caption) override {
    JsCallText("buttonCaption", number, Utf8(caption).c_str());
  }
  void SetFocus(int number) override { JsCall("buttonFocus", number, 0, 0); }
};

class WebMenu : public reader::MenuItems {
 public:
  void SetVisible(reader::MenuItem item, bool v) override {
    if (Shown(item)) JsCall("menuVisible", int(item), v, 0);
  }
  void SetEnabled(reader::MenuItem item, bool v) override {
    if (Shown(item)) JsCall("menuEnabled", int(item), v, 0);
  }
  void SetChecked(reader::MenuItem item, bool v) override {
    if (Shown(item)) JsCall("menuChecked", int(item), v, 0);
  }

 private:
  // The page's menu has every item the reader sets, going back (Back1) among them.
  static bool Shown(reader::MenuItem item) { return int(item) <= int(reader::MenuItem::kBack1); }
};

class WebWindow : public reader::MainWindow {
 public:
  void SetCaption(BytesView caption) override { JsCallText("windowCaption", 0, Utf8(caption).c_str()); }
  void ShowAndRaise() override {}
  void SetBusy(bool busy) override { JsCall("windowBusy", busy, 0, 0); }
};

// The box's state stays here; the script shows it and tells back which of its buttons was used.
class WebAboutBox : public reader::AboutBox {
 public:
  WebAboutBox() : id_(++last_id_) { JsCall("boxCreate", id_, 0, 0); }
  ~WebAboutBox() override { JsCall("boxDestroy", id_, 0, 0); }
  void SetCaption(BytesView caption) override { JsCallText("boxCaption", id_, Utf8(caption).c_str()); }
  void SetComment(BytesView comment) override { JsCallText("boxComment", id_, Utf8(comment).c_str()); }
  void SetEditVisible(bool visible) override { JsCall("boxEditVisible", id_, visible, 0); }
  void SetEditText(BytesView text) override { JsCallText("boxEditText", id_, Utf8(text).c_str()); }
  Bytes EditText() const override {
    char* text = JsEditText(id_);
    Bytes out = CutToEditLimit(Sjis(text));
    std::free(text);
    return out;
  }
  void SetRadioVisible(bool visible) override { JsCall("boxRadioVisible", id_, visible, 0); }
  void SetRadioItem(int item) override {
    radio_ = item;
    JsCall("boxRadioItem", id_, item, 0);
  }
  int RadioItem() const override { return radio_; }
  void SetEraseVisible(bool visible) override { JsCall("boxEraseVisible", id_, visible, 0); }
  void SetClientHeight(int) override {}
  void FocusOk() override { JsCall("boxFocus", id_, 0, 0); }
  void FocusEdit() override { JsCall("boxFocus", id_, 1, 0); }

  // The script answers 1 for Ok, 0 for closing otherwise, 10 + n for slot n chosen, 20 for the
  // eraser; the handlers run here, between two waits.
  bool ShowModal() override {
    for (;;) {
      int answer = JsShowModal(id_);
      if (answer == 1) return true;
      if (answer == 0) return false;
      if (answer > 10 && answer <= 14 && answer - 10 != radio_) {
        radio_ = answer - 10;
        if (on_radio_click) on_radio_click();
      } else if (answer == 20 && on_erase_click) {
        on_erase_click();
      }
    }
  }

 private:
  static inline int last_id_ = 0;
  int id_;
  int radio_ = 1;
};

class WebDialogs : public reader::Dialogs {
 public:
  std::unique_ptr<reader::AboutBox> CreateAboutBox() override { return std::make_unique<WebAboutBox>(); }
  std::optional<fs::path> RunOpenDialog() override {
    if (chosen_.empty()) return std::nullopt;
    fs::path chosen(chosen_);
    chosen_.clear();
    return chosen;
  }
  void ReportError(BytesView text) override { JsCallText("reportError", 0, Utf8(text).c_str()); }

  // The novel the reader picked in the page before the menu command that opens it.
  Bytes chosen_;
};

class WebPlayer : public reader::MediaPlayer {
 public:
  void SetFileName(const fs::path& file) override { file_ = file.string(); }
  void Open() override {
    if (JsCallTextInt("playerOpen", file_.c_str()) == 0)
      throw reader::MediaDeviceError("cannot open " + file_ + ": no such file");
  }
  void SetNotify(bool notify) override { JsCall("playerNotify", notify, 0, 0); }
  void Play() override { JsCall("playerPlay", 0, 0, 0); }
  void Close() override { JsCall("playerClose", 0, 0, 0); }

 private:
  Bytes file_;
};

class WebGraphic : public reader::GraphicWindow {
 public:
  void LoadPicture(const fs::path& file) override {
    int packed = JsLoadPicture(file.string().c_str());
    if (packed == 0) throw std::runtime_error(file.string() + ": not a picture (a Windows bitmap or PNG file)");
    width_ = packed >> 16;
    height_ = packed & 0xFFFF;
  }
  int PictureWidth() const override { return width_; }
  int PictureHeight() const override { return height_; }
  void SetClientSize(int width, int height) override {
    outer_width_ = width;
    outer_height_ = height;
  }
  int OuterWidth() const override { return outer_width_; }
  int OuterHeight() const override { return outer_height_; }
  void SetOuterWidth(int width) override { outer_width_ = width; }
  void SetOuterHeight(int height) override { outer_height_ = height; }
  void ShowOnTop() override { JsCall("pictureShow", outer_width_, outer_height_, 0); }
  void Hide() override { JsCall("pictureHide", 0, 0, 0); }

 private:
  int width_ = 0, height_ = 0, outer_width_ = 0, outer_height_ = 0;
};

// The next press the page holds for the module, when the first thing it holds is a press; 0 else.
EM_JS(int, JsTakePress, (), { return Module.kabHost.takePress(); });

class WebPlatform : public reader::Platform {
 public:
  // The page's events wait while the module runs; in the music pause its presses are handed to the
  // reader as a window's event loop hands them, which keeps them for after the pause by its rule.
  void ProcessMessages() override {
    JsProcessMessages();
    if (!in_pause) return;
    while (in_pause())
      if (int tag = JsTakePress(); tag != 0) on_press(tag); else break;
  }
  std::function<bool()> in_pause;
  std::function<void(int)> on_press;
  uint32_t TickCount() override { return uint32_t(emscripten_get_now()); }
  int ScreenWidth() const override { return JsCallInt("screenWidth", 0); }
  int ScreenHeight() const override { return JsCallInt("screenHeight", 0); }
  // A browser starts no programs: the reader is told, and the page goes on.
  void StartProgram(const fs::path& program, const std::vector<Bytes>&) override {
    JsCallText("programNotice", 0, program.string().c_str());
  }
};

// The novel's files and the saves beside them. The saves are written into the script's memory at
// once, which puts them into IndexedDB; a browser's storage has no half-written file, so there are
// no temporaries to remove, and nothing of the given files is read-only.
class WebStorage : public reader::Storage {
 public:
  explicit WebStorage(FileSet& files) : files_(files) {}
  Bytes ReadFile(BytesView name, uint64_t max_size) override {
    std::optional<Bytes> found = files_.Resolve(name);
    if (!found) throw IoError(fs::path(DosToSlashes(name)), ENOENT);
    if (!files_.HasFile(*found)) throw IoError(fs::path(*found), EISDIR);
    char* data = nullptr;
    int size = JsReadFile(found->c_str(), &data);
    if (size < 0) throw IoError(fs::path(*found), ENOENT);
    Bytes bytes(data, size_t(size));
    std::free(data);
    // The same bound as on the desktop, so that a file too big there is too big here.
    if (bytes.size() > max_size) throw IoError(fs::path(*found), EFBIG);
    return bytes;
  }
  std::optional<fs::path> FindFile(BytesView name) override {
    std::optional<Bytes> found = files_.FindFile(name);
    if (!found) return std::nullopt;
    return fs::path(*found);
  }
  void ReplaceFile(BytesView name, BytesView bytes) override {
    Bytes path = files_.PathForWriting(name);
    JsWriteFile(path.c_str(), bytes.data(), int(bytes.size()));
    files_.Add(path);
  }
  // The given files are the novel's own; a copy is the same bytes under the user data name.
  void CopyUserDataFile(BytesView from, BytesView to) override { ReplaceFile(to, ReadFile(from, kMaxUserDataFileSize)); }
  void RemoveStaleTemporaries(BytesView) override {}
  std::optional<bool> QueryReadOnly(BytesView name) override {
    if (!files_.FindFile(name)) return std::nullopt;
    return false;
  }
  bool CreateWriteProbe(const fs::path&) override { return true; }
  Bytes FallbackUserDataDirectory(BytesView) override { return "/userdata/"; }
  // One page holds one reader; another tab of the same novel shares its saves as two windows of a
  // desktop would not, which a browser's storage cannot prevent.
  std::unique_ptr<reader::NovelLock> LockNovel(BytesView) override { return std::make_unique<reader::NovelLock>(); }
  // No program can start here; the name comes back for the notice. A bare name stands as the
  // record gives it; a name with a directory (the reader tries the novel's folder first) only when
  // the novel ships that file.
  std::optional<fs::path> FindProgram(BytesView name) override {
    if (DosToSlashes(name).find('/') != Bytes::npos && !files_.FindFile(name)) return std::nullopt;
    return fs::path(Utf8(name));
  }
  bool IsNovelFile(const fs::path& path) override { return files_.HasFile(path.string()); }
  // Beside the novel's saves, and kept with them in IndexedDB by the page.
  Bytes ReadMarksName(BytesView novel_directory, BytesView base_name) override {
    return Concat({novel_directory, base_name, ".KAR"});
  }
  Bytes AbsolutePath(const fs::path& path) override { return path.string(); }

 private:
  FileSet& files_;
};

// A browser starts no program: every program record is refused, and the reader is told.
class WebConsent : public reader::ProgramConsent {
 public:
  std::optional<reader::ProgramAnswer> RememberedAnswer(const reader::ProgramRequest&) override {
    return std::nullopt;
  }
  void RememberAnswer(const reader::ProgramRequest&, reader::ProgramAnswer) override {}
  reader::ProgramAnswer AskToRunProgram(const reader::ProgramRequest&) override {
    return reader::ProgramAnswer::kDoNotRun;
  }
  void ProgramNotStarted(const reader::ProgramRequest& request) override {
    JsCallText("programNotice", 0, request.program.string().c_str());
  }
};

struct Front {
  FileSet files{"/novel/"};
  WebTextArea memo;
  WebButtons buttons;
  WebMenu menu;
  WebWindow window;
  WebDialogs dialogs;
  WebPlayer player;
  WebGraphic graphic;
  WebPlatform platform;
  WebStorage storage{files};
  WebConsent consent;
  reader::Reader reader{{memo, buttons, menu, window, dialogs, player, graphic, platform, storage, consent}};
  // A handler's failure that the reader did not catch (it catches what files and pages throw) is
  // reported like the reader's own, so the page never stops with a half-applied handler unexplained.
  reader::kit::HandlerRunner handlers{[](const std::exception& e) { JsCallText("reportError", 0, e.what()); }};
  reader::kit::ReadingControls reading{reader, handlers};
  Front() {
    platform.in_pause = [this] { return reader.in_music_pause(); };
    platform.on_press = [this](int tag) { reader.Button1Click(tag); };
  }
};

// Made anew after 終了, as a desktop reader that was closed starts from nothing.
std::unique_ptr<Front>& FrontSlot() {
  static std::unique_ptr<Front> front;
  return front;
}

Front& TheFront() {
  std::unique_ptr<Front>& front = FrontSlot();
  if (!front) front = std::make_unique<Front>();
  return *front;
}

template <typename Fn>
void Run(Fn&& fn) {
  TheFront().handlers.Run(fn);
}

}  // namespace

}  // namespace kab::web

using kab::web::Run;
using kab::web::TheFront;
using kab::web::FrontSlot;

extern "C" {

EMSCRIPTEN_KEEPALIVE void kab_add_file(const char* path) { TheFront().files.Add(path); }
EMSCRIPTEN_KEEPALIVE void kab_clear_files() { TheFront().files.Clear(); }
// FormCreate, with the novel of the page's address as the command line's novel ("" for none).
EMSCRIPTEN_KEEPALIVE void kab_start(const char* novel) {
  Run([&] {
    std::optional<kab::fs::path> start;
    if (*novel) start = kab::fs::path(novel);
    TheFront().reader.FormCreate("/program/", start);
  });
}
EMSCRIPTEN_KEEPALIVE void kab_destroy() { Run([] { TheFront().reader.FormDestroy(); }); }
// After kab_destroy: the reader, its widgets' state and the file names gone, for a kab_start anew.
EMSCRIPTEN_KEEPALIVE void kab_reset() { FrontSlot().reset(); }
EMSCRIPTEN_KEEPALIVE void kab_save_reading() { Run([] { TheFront().reader.SaveReading(); }); }
EMSCRIPTEN_KEEPALIVE void kab_press(int tag) { Run([&] { TheFront().reader.Button1Click(tag); }); }
EMSCRIPTEN_KEEPALIVE void kab_choose_novel(const char* path) { TheFront().dialogs.chosen_ = path; }
EMSCRIPTEN_KEEPALIVE void kab_project1() { Run([] { TheFront().reader.Project1Click(); }); }
EMSCRIPTEN_KEEPALIVE void kab_fixed1() { Run([] { TheFront().reader.Fixed1Click(); }); }
EMSCRIPTEN_KEEPALIVE void kab_temp1() { Run([] { TheFront().reader.Temp1Click(); }); }
EMSCRIPTEN_KEEPALIVE void kab_opentmp1() { Run([] { TheFront().reader.Opentmp1Click(); }); }
EMSCRIPTEN_KEEPALIVE void kab_sound(int item) {
  Run([&] { TheFront().reader.SoundClick(kab::reader::SoundSwitch(item)); });
}
EMSCRIPTEN_KEEPALIVE void kab_set_sound_switches(int mid, int wav, int other) {
  Run([&] { TheFront().reader.SetSoundSwitches(mid, wav, other); });
}
// Going back, skip and auto-advance as every front has them (the kit's reading controls); the page
// steps the skip a page a turn of its event loop, so that each page is painted, and lets reading
// time pass. Skip modes are 0 off, 1 read pages, 2 all.
EMSCRIPTEN_KEEPALIVE void kab_back() { TheFront().reading.GoBack(); }
EMSCRIPTEN_KEEPALIVE void kab_set_skip(int mode) {
  TheFront().reading.ChooseSkip(mode == 1 ? kab::reader::SkipMode::kRead
                                : mode == 2 ? kab::reader::SkipMode::kAll : kab::reader::SkipMode::kOff);
}
// The menu item of a skip: chosen again, it turns the skip off.
EMSCRIPTEN_KEEPALIVE void kab_toggle_skip(int mode) {
  TheFront().reading.ToggleSkip(mode == 1 ? kab::reader::SkipMode::kRead : kab::reader::SkipMode::kAll);
}
EMSCRIPTEN_KEEPALIVE int kab_skip_mode() { return int(TheFront().reading.chosen_skip()); }
EMSCRIPTEN_KEEPALIVE int kab_skip_step() { return TheFront().reading.SkipStep(); }
EMSCRIPTEN_KEEPALIVE void kab_set_contrast(int on) { TheFront().memo.SetContrastOverride(on != 0); }
EMSCRIPTEN_KEEPALIVE void kab_set_auto(int on) { TheFront().reading.SetAutoAdvance(on != 0); }
EMSCRIPTEN_KEEPALIVE int kab_auto() { return TheFront().reading.auto_advance(); }
EMSCRIPTEN_KEEPALIVE int kab_pass_time(int ms) { return TheFront().reading.PassReadingTime(uint64_t(ms)); }
EMSCRIPTEN_KEEPALIVE void kab_player_notify(int result) {
  Run([&] { TheFront().reader.Player1Notify(kab::reader::PlayResult(result)); });
}
// What the reader's view holds that no widget shows: the colour codes, and the player's file and
// the shown picture as their records named them, for the page's status and its tests.
EMSCRIPTEN_KEEPALIVE const char* kab_view() {
  static std::string text;
  const kab::reader::ReaderView& view = TheFront().reader.view();
  const kab::reader::MenuState& menu = TheFront().reader.menu_state();
  text = std::to_string(int(view.background)) + "\n" + std::to_string(int(view.text_colour)) + "\n" +
         kab::Cp932ToUtf8(view.player_file) + "\n" + kab::Cp932ToUtf8(view.shown_picture) + "\n" +
         std::to_string(menu.temp_enabled) + std::to_string(menu.opentmp_enabled) +
         std::to_string(menu.mid) + std::to_string(menu.wav) + std::to_string(menu.other) + "\n" +
         std::to_string(view.novel_open);
  return text.c_str();
}
// The new part of the page as a listener hears it (its lines, then its choices), empty when the
// page has not changed since the last call; then the page's choices, a line each ("" for a bare
// Next), for the buttons' names.
EMSCRIPTEN_KEEPALIVE const char* kab_spoken_page() {
  static std::string text;
  const std::vector<kab::Bytes> lines = TheFront().memo.TakeNewLines();
  const kab::reader::ReaderView& view = TheFront().reader.view();
  text = lines.empty() ? std::string()
                       : kab::Cp932ToUtf8(kab::reader::SpokenText(kab::reader::PageToSpeak(lines, view)));
  return text.c_str();
}
// The page's choices as the reader has them, three lines each: the button, its name for a screen
// reader (reader::ChoiceButtonName), and the choice's text (empty for a bare Next). A record holds
// no line break, so each stays one line.
EMSCRIPTEN_KEEPALIVE const char* kab_choices() {
  static std::string text;
  text.clear();
  for (const kab::reader::ChoiceEntry& choice : TheFront().reader.view().choices)
    text += std::to_string(choice.button) + "\n" + kab::Cp932ToUtf8(kab::reader::ChoiceButtonName(choice)) + "\n" +
            kab::Cp932ToUtf8(choice.text) + "\n";
  return text.c_str();
}
// The button a key presses: the choice of that letter, or at that place from the left; 0 for none.
EMSCRIPTEN_KEEPALIVE int kab_button_of_label(int letter) { return TheFront().reader.ButtonOfLabel(char(letter)); }
EMSCRIPTEN_KEEPALIVE int kab_button_of_place(int place) { return TheFront().reader.ButtonOfPlace(place); }
// The SHA-256 digest of size bytes at data, for a page without crypto.subtle (no secure context).
EMSCRIPTEN_KEEPALIVE const char* kab_sha256(const char* data, int size) {
  static std::string text;
  text = kab::Sha256Hex(kab::BytesView(data, size_t(size)));
  return text.c_str();
}
// The status words beside the buttons (skip, auto), empty for none.
EMSCRIPTEN_KEEPALIVE const char* kab_status() {
  static std::string text;
  text = kab::Cp932ToUtf8(TheFront().reader.view().status);
  return text.c_str();
}
// The pages of this reading, oldest first: each page's lines, then a line of the caption pressed
// after it and a line of its choice's text; pages end with a record separator (U+001E).
EMSCRIPTEN_KEEPALIVE const char* kab_backlog() {
  static std::string text;
  text.clear();
  for (const kab::reader::BacklogPage& page : TheFront().reader.backlog().pages()) {
    for (const kab::Bytes& line : page.lines) text += kab::Cp932ToUtf8(line) + "\n";
    text += kab::Cp932ToUtf8(page.pressed) + "\n" + kab::Cp932ToUtf8(page.pressed_text) + "\n\x1e";
  }
  return text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* kab_about_comment() {
  static std::string text;
  text = kab::Cp932ToUtf8(TheFront().reader.AboutComment());
  return text.c_str();
}

}  // extern "C"

#include "fronts/qt/screenshot.h"

#include <QCoreApplication>
#include <QFile>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "formats/cp932.h"
#include "fronts/kit/front_kit.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/front.h"
#include "fronts/qt/graphic_window.h"
#include "fronts/qt/main_window.h"
#include "platform/storage.h"
#include "sound/silent_player.h"

namespace kab::reader::qt {

namespace fs = std::filesystem;

namespace {

// A scratch directory that is removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "kab-shot-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every novel is taken for read-only and the write probe is refused, so the reader copies the slots
// into the scratch directory and every save of the run goes there.
class ScratchStorage : public platform::FileStorage {
 public:
  explicit ScratchStorage(Bytes scratch) : scratch_(std::move(scratch)) {}
  std::optional<bool> QueryReadOnly(BytesView name) override {
    return FileStorage::QueryReadOnly(name).has_value() ? std::optional<bool>(true) : std::nullopt;
  }
  bool CreateWriteProbe(const fs::path&) override { return false; }
  Bytes FallbackUserDataDirectory(BytesView) override { return scratch_; }
  // Writing only to its own scratch, a screenshot keeps no reader off the novel.
  std::unique_ptr<reader::NovelLock> LockNovel(BytesView) override { return std::make_unique<reader::NovelLock>(); }
  // A screenshot is no reading: it neither reads the read marks nor adds its page to them.
  Bytes ReadMarksName(BytesView, BytesView) override { return {}; }

 private:
  Bytes scratch_;
};

// The window's widgets, never put on the screen, with a host that answers every dialog itself: the
// slot dialog with the slot asked for, each prompt with its default answer; an open dialog is
// cancelled, an error is printed and ends the run, and no program is started.
class ScreenshotFront : public kit::FrontHost {
 public:
  ScreenshotFront(int slot, Bytes scratch)
      : storage_(std::move(scratch)),
        kit_(*this, {form_.text_area, form_.choice_buttons, form_.menu, form_.window, graphic_}, player_, storage_),
        slot_(slot) {
    // Rendered like a shown window, but never put on the screen.
    form_.setAttribute(Qt::WA_DontShowOnScreen);
    graphic_.setAttribute(Qt::WA_DontShowOnScreen);
  }

  // As the reader starts, with the default settings, and as 開く then opens the novel.
  void OpenFirstPage(const fs::path& program_directory, const fs::path& novel) {
    const ReaderSettings defaults;
    kit_.RunHandler([&] { kit_.reader().FormCreate(program_directory, novel); });
    ApplySettings(form_, kit_.reader(), defaults);
    ShowAtSettings(form_, defaults);
    kit_.RunHandler([&] { kit_.reader().Fixed1Click(); });
  }

  // Whether an error was reported; its text is printed already.
  bool failed() const { return !errors_.empty(); }
  TForm1& form() { return form_; }
  TForm2& graphic() { return graphic_; }

  std::unique_ptr<AboutBox> CreateAboutBox() override {
    return std::make_unique<QtAboutBox>(&form_, [this](QtAboutBox& box) { return Answer(box); });
  }
  std::optional<fs::path> ChooseNovel() override { return std::nullopt; }
  void ShowError(BytesView text) override { Fail(Cp932ToUtf8(text)); }
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  int ScreenWidth() const override { return ScreenSize().width(); }
  int ScreenHeight() const override { return ScreenSize().height(); }
  void StartProgram(const fs::path&, const std::vector<Bytes>&) override {}

 private:
  bool Answer(QtAboutBox& box) {
    // Giving up ends the run as closing the window would: the closing guard leaves the opening.
    return kit_.RunModal(box, [&] {
      if (failed()) return GiveUp();
      if (box.radio_visible()) {
        if (box.RadioItem() != slot_) {
          box.SetRadioItem(slot_);
          if (box.on_radio_click) box.on_radio_click();
        }
        if (failed()) return GiveUp();
      } else if (box.edit_visible() && box.EditText().empty()) {
        Fail("a string variable has no default value: the reader would have to type one");
        return GiveUp();
      }
      return true;
    });
  }
  bool GiveUp() {
    kit_.MarkClosing();
    return false;
  }
  void Fail(const std::string& utf8) {
    std::fprintf(stderr, "KAB: %s\n", utf8.c_str());
    errors_.push_back(utf8);
  }

  TForm1 form_;
  TForm2 graphic_;
  SilentPlayer player_;
  ScratchStorage storage_;
  kit::FrontKit kit_;
  int slot_;
  std::vector<std::string> errors_;
};

bool SavePng(QWidget& widget, const fs::path& file) {
  const QPixmap shot = widget.grab();
  return shot.save(QFile::decodeName(file.c_str()), "PNG");
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "KAB: %s\n", text.c_str());
  return 1;
}

}  // namespace

fs::path GraphicShotPath(const fs::path& output) {
  fs::path stem = output;
  std::string extension = output.extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") stem.replace_extension();
  stem += "-graphic.png";
  return stem;
}

int RunScreenshot(const ScreenshotRequest& request, const fs::path& program_directory) {
  std::error_code error;
  if (!fs::is_regular_file(request.novel, error)) return Fail(request.novel.string() + ": no such novel file");
  ScratchDirectory scratch;
  if (scratch.path().empty()) return Fail("cannot create a scratch directory");

  Bytes scratch_directory = WithTrailingSlash(scratch.path().string());
  ScreenshotFront front(request.slot, std::move(scratch_directory));
  front.OpenFirstPage(program_directory, request.novel);
  if (front.failed()) return 1;  // the errors are printed already
  QCoreApplication::processEvents();

  if (!SavePng(front.form(), request.output)) return Fail(request.output.string() + ": cannot write the PNG");
  if (front.graphic().isVisible()) {
    const fs::path graphic = GraphicShotPath(request.output);
    if (!SavePng(front.graphic(), graphic)) return Fail(graphic.string() + ": cannot write the PNG");
  }
  return 0;
}

}  // namespace kab::reader::qt

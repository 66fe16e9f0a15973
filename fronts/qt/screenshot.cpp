#include "fronts/qt/screenshot.h"

#include <QCoreApplication>
#include <QFile>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "fronts/qt/front.h"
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

  ScreenshotOptions options;
  options.slot = request.slot;
  options.scratch_directory = scratch.path();
  QtFront front(std::make_unique<SilentPlayer>(), options);
  // Rendered like a shown window, but never put on the screen.
  front.form().setAttribute(Qt::WA_DontShowOnScreen);
  front.graphic().setAttribute(Qt::WA_DontShowOnScreen);
  const ReaderSettings defaults;
  front.Start(program_directory, request.novel, defaults);
  front.ShowMainWindow(defaults);
  front.RunHandler([&] { front.viewer().Fixed1Click(); });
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

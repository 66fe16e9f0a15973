// screenshot: "KAB --screenshot FILE.png [--slot N] NOVEL" opens NOVEL as the reader would with slot
// N, answering every dialog itself, builds the first page and writes a PNG of the main window (and
// FILE-graphic.png of the graphic window when the page shows a picture). It is a front of its own:
// the window's widgets, never shown on the screen, with a host that answers for the reader.
// Trap: it must write no file but the PNGs. The slots are copied into a scratch directory that is
// removed afterwards (the core's own path for a read-only novel), so even a page that ends the story
// and saves leaves the novel's files alone; no program record is started, no sound is played.
#pragma once

#include <filesystem>
#include <string>

namespace kab::reader::qt {

struct ScreenshotRequest {
  std::filesystem::path output;  // FILE.png
  std::filesystem::path novel;
  int slot = 1;
};

// The graphic window's file beside output: "shot.png" gives "shot-graphic.png".
std::filesystem::path GraphicShotPath(const std::filesystem::path& output);

// Runs the request in the application that exists; 0, or 1 after printing the error on stderr.
int RunScreenshot(const ScreenshotRequest& request, const std::filesystem::path& program_directory);

}  // namespace kab::reader::qt

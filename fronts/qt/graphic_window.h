// graphic_window: TForm2, the window that shows a novel's picture beside the main window: fixed
// size, no title-bar buttons, on top of the other windows until it is clicked; it shows without
// taking the keyboard from the main window, and a key typed in it all the same hands the keyboard
// back. It paints the picture unscaled at its top left.
// Without a window manager "stay on top" is only a hint nobody honours, and a new window opens at
// 0,0: the front raises this window again after raising the main window, and places it each time.
// Trap: the outer size is the client size plus the frame the window manager draws, which is only
// known once the window has been shown; an outer size set before that is set again at the showing.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

#include "reader/host.h"

namespace kab::reader::qt {

inline constexpr int kGraphicWidth = 200;
inline constexpr int kGraphicHeight = 100;

class TForm2 : public QWidget, public GraphicWindow {
 public:
  TForm2();

  void LoadPicture(const fs::path& file) override;
  int PictureWidth() const override { return picture_.width(); }
  int PictureHeight() const override { return picture_.height(); }
  void SetClientSize(int width, int height) override;
  int OuterWidth() const override;
  int OuterHeight() const override;
  void SetOuterWidth(int width) override;
  void SetOuterHeight(int height) override;
  void ShowOnTop() override;
  void Hide() override;

  bool stays_on_top() const { return on_top_; }
  const QImage& picture() const { return picture_; }
  // FormKeyPress: shows and raises the main window.
  std::function<void()> key_pressed;
  // Where the window goes at each showing (its outer top left); unset, the system chooses.
  std::function<QPoint()> place;
  // The outer size: the client size and the frame, the given frame while its own is not yet known.
  QSize OuterSize(QSize unknown_frame) const;
  // Raised again while it stays on top, so the order holds where no window manager keeps it.
  void RaiseIfOnTop();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetOnTop(bool on_top);
  QSize FrameExtra() const;

  QImage picture_;
  bool on_top_ = false;
  mutable QSize frame_extra_;  // the window manager's frame, once seen
  std::optional<int> outer_width_, outer_height_;  // cut to, since the client size was set
};

}  // namespace kab::reader::qt

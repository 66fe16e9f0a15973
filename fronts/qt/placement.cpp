#include "fronts/qt/placement.h"

#include <algorithm>

namespace kab::reader::qt {

namespace {

// The start of a span of `length` at `wanted`, moved back into [low, high] as far as it fits.
int Clamped(int wanted, int length, int low, int high) {
  return std::max(low, std::min(wanted, high - length + 1));
}

}  // namespace

QPoint BesideMainWindow(const QRect& main, const QSize& outer, const QRect& screen) {
  // Beside: level with the main window's top, lowered no further than the screen holds it.
  const int level = Clamped(main.top(), outer.height(), screen.top(), screen.bottom());
  if (main.right() + outer.width() <= screen.right()) return {main.right() + 1, level};
  if (main.left() - outer.width() >= screen.left()) return {main.left() - outer.width(), level};
  const int aligned = Clamped(main.left(), outer.width(), screen.left(), screen.right());
  if (main.bottom() + outer.height() <= screen.bottom()) return {aligned, main.bottom() + 1};
  return {aligned, Clamped(main.top(), outer.height(), screen.top(), screen.bottom())};
}

}  // namespace kab::reader::qt

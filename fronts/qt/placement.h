// placement: where a window of the reader's own (the picture, the history) goes when it opens: beside
// the main window, so that it covers neither the page nor its buttons. Right of the main window where
// the screen has room for the whole window, else left of it, else below it; only where no side has
// room does it lie over the page, at the main window's top left, moved back as far as the screen
// needs to hold it.
// Trap: both rectangles are outer ones (the window manager's frame included), and a window never
// shown has no frame yet: callers count the main window's frame for it until its own is known.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kab::reader::qt {

// The outer top left for a window of outer size `outer`, beside the main window's outer rectangle
// `main`, on the screen's available area `screen`.
QPoint BesideMainWindow(const QRect& main, const QSize& outer, const QRect& screen);

}  // namespace kab::reader::qt

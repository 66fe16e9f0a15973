// identity: how the desktop knows KAB's windows: the window class (an ASCII "KAB", matched by the
// desktop entry's StartupWMClass, so docks group the windows under the launcher), the desktop file
// name (the Wayland app id) and the icon every window shows.
// Trap: on X11 Qt takes the window class from the application name, and it appends an
// application display name, once one is set, to every window's title; so there is none, and each
// window (message boxes too) names its whole title itself.
#pragma once

#include <QIcon>

namespace kab::reader::qt {

inline constexpr const char* kWindowClass = "KAB";

// Call once, after the QApplication exists and before the first window.
void SetApplicationIdentity();

// The icon every window shows, KabIcon. Apart from the identity since it costs: drawn at seven sizes
// and converted at each for every window's icon property, a few milliseconds that the main window
// need not wait for; set once it is on screen, Qt gives it to the windows that are up and to every
// later one.
void SetApplicationIcon();

// The icon of data/kab.svg, drawn at the usual sizes; Qt needs no image plugin for it.
QIcon KabIcon();

}  // namespace kab::reader::qt

// keys: the main window's key map, one table from a key to what it does. The front watches every
// key typed into the main window, whichever of its widgets has the focus, and carries out what the
// table names; a key the table does not name goes on to the widget as before.
// Trap: Memo1 and the buttons would take Space and Enter for themselves (a read-only text with a
// caret moves it, a button clicks only on release); the table is read before they see the key.
#pragma once

#include <QKeyEvent>

namespace kab::reader::qt {

enum class KeyCommand {
  kNone,
  kAdvance,      // Enter, Space: "Next" or the focused choice
  kChooseLetter, // a..f: the button captioned with that letter; argument 0..5
  kChooseNth,    // 1..6: the n-th choice from the left; argument 1..6
  kHelp,         // F1
  kOpen,         // Ctrl+O: Project1 or Fixed1, as the menu shows
  kQuit,         // Ctrl+Q: as Exit1
  kTextLarger,   // Ctrl+Plus, Ctrl+=
  kTextSmaller,  // Ctrl+Minus
  kTextDefault,  // Ctrl+0
  kFullScreen,   // F11
};

struct KeyAction {
  KeyCommand command = KeyCommand::kNone;
  int argument = 0;
  bool operator==(const KeyAction&) const = default;
};

// What a key press does in the main window; kNone for a key left to the widgets.
KeyAction KeyActionFor(int key, Qt::KeyboardModifiers modifiers);
inline KeyAction KeyActionFor(const QKeyEvent& event) { return KeyActionFor(event.key(), event.modifiers()); }

// Memo1's next point size up or down the font dialog's list of sizes (6 to 72), from any size.
int LargerTextSize(int points);
int SmallerTextSize(int points);

}  // namespace kab::reader::qt

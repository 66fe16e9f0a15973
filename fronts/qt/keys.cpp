/*
 * Looks a key press up in one constant table and steps a point size through Qt's standard font
 * sizes. Nothing here carries out a command or keeps state between calls; the caller acts on what
 * is returned.
 */
#include "fronts/qt/keys.h"

#include <QFontDatabase>
#include <algorithm>

namespace kab::reader::qt {

namespace {

struct KeyBinding {
  int key;
  Qt::KeyboardModifiers modifiers;  // Ctrl, Alt and Meta as they must be held; Shift is not looked at
  KeyCommand command;
  // Handed on unchanged in the KeyAction; letters count from 0, choices by digit from 1.
  int argument;
};

constexpr Qt::KeyboardModifiers kPlain{};
constexpr Qt::KeyboardModifiers kCtrl{Qt::ControlModifier};

// Shift is left out of the match: "+" is Shift+= on many layouts, and "A" is the same choice as "a".
// The keypad's digits and Enter count as the main ones.
const KeyBinding kKeyMap[] = {
    {Qt::Key_Return, kPlain, KeyCommand::kAdvance, 0},
    {Qt::Key_Enter, kPlain, KeyCommand::kAdvance, 0},
    {Qt::Key_Space, kPlain, KeyCommand::kAdvance, 0},
    {Qt::Key_A, kPlain, KeyCommand::kChooseLetter, 0},
    {Qt::Key_B, kPlain, KeyCommand::kChooseLetter, 1},
    {Qt::Key_C, kPlain, KeyCommand::kChooseLetter, 2},
    {Qt::Key_D, kPlain, KeyCommand::kChooseLetter, 3},
    {Qt::Key_E, kPlain, KeyCommand::kChooseLetter, 4},
    {Qt::Key_F, kPlain, KeyCommand::kChooseLetter, 5},
    {Qt::Key_1, kPlain, KeyCommand::kChooseNth, 1},
    {Qt::Key_2, kPlain, KeyCommand::kChooseNth, 2},
    {Qt::Key_3, kPlain, KeyCommand::kChooseNth, 3},
    {Qt::Key_4, kPlain, KeyCommand::kChooseNth, 4},
    {Qt::Key_5, kPlain, KeyCommand::kChooseNth, 5},
    {Qt::Key_6, kPlain, KeyCommand::kChooseNth, 6},
    {Qt::Key_F1, kPlain, KeyCommand::kHelp, 0},
    {Qt::Key_O, kCtrl, KeyCommand::kOpen, 0},
    {Qt::Key_Q, kCtrl, KeyCommand::kQuit, 0},
    {Qt::Key_Plus, kCtrl, KeyCommand::kTextLarger, 0},
    {Qt::Key_Equal, kCtrl, KeyCommand::kTextLarger, 0},
    {Qt::Key_Minus, kCtrl, KeyCommand::kTextSmaller, 0},
    {Qt::Key_0, kCtrl, KeyCommand::kTextDefault, 0},
    {Qt::Key_F11, kPlain, KeyCommand::kFullScreen, 0},
};

}  // namespace

KeyAction KeyActionFor(int key, Qt::KeyboardModifiers modifiers) {
  // Dropping the keypad flag along with Shift lets the keypad's 1 match its kPlain row. The
  // comparison below is exact, so Ctrl+Alt+O matches no row.
  const Qt::KeyboardModifiers held = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  for (const KeyBinding& binding : kKeyMap)
    if (binding.key == key && binding.modifiers == held) return {binding.command, binding.argument};
  return {};
}

int LargerTextSize(int points) {
  const QList<int> sizes = QFontDatabase::standardSizes();
  // The list ascends, so the first larger entry is the nearest: both 12 and 13 give 14.
  for (int size : sizes)
    if (size > points) return size;
  // At or past the largest entry the size stays: 72 gives 72, and 80 is not pulled back to 72. An
  // empty list also leaves it unchanged.
  return std::max(points, sizes.isEmpty() ? points : sizes.back());
}

int SmallerTextSize(int points) {
  const QList<int> sizes = QFontDatabase::standardSizes();
  // Searched from the large end, so 13 gives 12 and not 6.
  for (auto it = sizes.rbegin(); it != sizes.rend(); ++it)
    if (*it < points) return *it;
  // A size already below the smallest entry stays, so 5 does not grow to 6.
  return std::min(points, sizes.isEmpty() ? points : sizes.front());
}

}  // namespace kab::reader::qt

// fonts: the text font of Memo1 and the about box. The novels name "ＭＳ ゴシック", which Linux
// does not have; Qt is told to substitute an installed Japanese gothic for it, so the setting keeps
// its name while the page renders Japanese.
// Trap: a substitute is only used when the named family is missing; the list is tried in order.
#pragma once

#include <QFont>
#include <QStringList>

#include "fronts/kit/settings_file.h"

namespace kab::reader::qt {

// The Japanese gothic families tried for "ＭＳ ゴシック", in order.
QStringList JapaneseGothicFamilies();
// Registers the substitutes for the default name (and its half-width spelling). Once per process,
// after the application object exists.
void InstallFontSubstitutes();

// Memo1's font from the settings: name, size in points, style 1 bold, 2 italic, 3 both.
QFont FontFromSettings(const ReaderSettings& settings);
// The font dialog lists installed families only, so it is given the family that stands in for
// Memo1's named one ("ＭＳ ゴシック" is drawn by a substitute), with Memo1's size and style.
QFont FontForDialog(const QFont& memo);
// Memo1's font after Ok: the dialog's choice whole, except that Ok on what the dialog offered
// changes nothing, and the substitute's family keeps Memo1's name, so the settings keep the name
// the reader chose and not the family that happens to draw it here.
QFont FontFromDialog(const QFont& memo, const QFont& offered, const QFont& chosen);
// The style number kept in the settings: 1 if bold, plus 2 if italic.
int FontStyleNumber(const QFont& font);

}  // namespace kab::reader::qt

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
// The style number kept in the settings: 1 if bold, plus 2 if italic.
int FontStyleNumber(const QFont& font);

}  // namespace kab::reader::qt

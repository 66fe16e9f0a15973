/*
 * Builds the text font from the stored name, size and style and carries it through the font dialog
 * and back; FontFromDialog has to resolve the family just as FontForDialog did to recognise one
 * left unchanged.
 */
#include "fronts/qt/fonts.h"

#include <QFontInfo>

namespace kab::reader::qt {

QStringList JapaneseGothicFamilies() {
  return {QStringLiteral("IPAGothic"),        QStringLiteral("IPAexGothic"),
          QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans Mono CJK JP"),
          QStringLiteral("VL Gothic"),        QStringLiteral("TakaoGothic"),
          QStringLiteral("Source Han Sans JP")};
}

void InstallFontSubstitutes() {
  const QStringList families = JapaneseGothicFamilies();
  QFont::insertSubstitutions(QString::fromUtf8(kDefaultFontName.data(), qsizetype(kDefaultFontName.size())),
                             families);
  QFont::insertSubstitutions(QStringLiteral("MS Gothic"), families);
  QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), families);
}

QFont FontFromSettings(const ReaderSettings& settings) {
  QFont font(QString::fromStdString(settings.font_name));
  // Qt accepts only positive point sizes; for 0 or less the font keeps its default size.
  if (settings.font_size > 0) font.setPointSize(settings.font_size);
  const int style = settings.font_style;
  font.setBold(style == 1 || style == 3);
  font.setItalic(style == 2 || style == 3);
  return font;
}

QFont FontForDialog(const QFont& memo) {
  QFont font = memo;
  font.setFamily(QFontInfo(memo).family());
  // A font sized in pixels reports -1 points, so the resolved font's size stands in.
  if (font.pointSize() <= 0) font.setPointSize(QFontInfo(memo).pointSize());
  return font;
}

QFont FontFromDialog(const QFont& memo, const QFont& offered, const QFont& chosen) {
  if (chosen == offered) return memo;
  QFont font = chosen;
  // Changing only the size, say 12 to 14, leaves the resolved family, so memo's own name goes back
  // in.
  if (chosen.family() == QFontInfo(memo).family()) font.setFamily(memo.family());
  return font;
}

// Bold italic gives 1 + 2 = 3, which FontFromSettings reads back as both.
int FontStyleNumber(const QFont& font) { return (font.bold() ? 1 : 0) + (font.italic() ? 2 : 0); }

}  // namespace kab::reader::qt

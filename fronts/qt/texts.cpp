#include "fronts/qt/texts.h"

#include <QList>

#include "formats/cp932.h"

namespace kab::reader::qt {

QString ToQString(BytesView sjis) { return QString::fromStdString(Cp932ToUtf8(sjis)); }

Bytes ToSjis(const QString& text) {
  Bytes out;
  const QList<uint> characters = text.toUcs4();
  for (uint character : characters) {
    const char32_t one[] = {char32_t(character)};
    const std::string utf8 = QString::fromUcs4(one, 1).toStdString();
    if (std::optional<Bytes> sjis = Utf8ToCp932(utf8)) out += *sjis;
  }
  return out;
}

QString ButtonCaption(BytesView sjis) { return ToQString(sjis).replace('&', QStringLiteral("&&")); }

}  // namespace kab::reader::qt

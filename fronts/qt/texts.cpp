#include "fronts/qt/texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <QList>

#include "formats/cp932.h"

namespace kab::reader::qt {

QTranslator* InstallStockTranslations(const QLocale& locale) {
  if (locale.language() != QLocale::Japanese) return nullptr;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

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

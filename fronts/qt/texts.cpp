#include "fronts/qt/texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <QList>
#include <QPointer>
#include <algorithm>

#include "formats/cp932.h"

namespace kab::reader::qt {

namespace {

// One translator for the run, whichever asked first; null again if someone deleted it.
QPointer<QTranslator> installed;

QTranslator* InstallJapanese() {
  if (installed) return installed;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  installed = translator;
  return translator;
}

}  // namespace

QTranslator* InstallStockTranslations(const QLocale& locale) {
  if (locale.language() != QLocale::Japanese) return nullptr;
  return InstallJapanese();
}

bool IsJapaneseText(BytesView sjis) {
  // Shift-JIS: every byte of 0x81..0x9F and 0xE0..0xFC starts a double-byte character (kanji, kana,
  // full-width signs), and 0xA1..0xDF is a half-width katakana; ASCII alone says nothing.
  return std::any_of(sjis.begin(), sjis.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFC);
  });
}

QTranslator* InstallStockTranslationsFor(BytesView sjis) {
  if (!IsJapaneseText(sjis)) return nullptr;
  return InstallJapanese();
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

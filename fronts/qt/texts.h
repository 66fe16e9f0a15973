// texts: the Qt front's own captions and messages, each once, in UTF-8 (Qt's own encoding). The
// core's texts are Shift-JIS bytes and reach the widgets only through ToQString.
#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

#include "formats/bytes.h"

namespace kab::reader::qt {

inline constexpr const char* kApplicationTitle = "KABブラウザ 16bit";
inline constexpr const char* kMainCaption = "KABブラウザ (16bit ver.)";
inline constexpr const char* kGraphicCaption = "Graphic(KAB Browser)";
inline constexpr const char* kOpenDialogTitle = "KABブラウザ (開く)";
inline constexpr const char* kOpenDialogFilter = "KABファイル(*.KAB *.kab)";
inline constexpr const char* kProductName = "KAB Browser 1.20  by Vorrel Novel Project";
inline constexpr const char* kContactLine = "(連絡先は同梱の説明書をご覧下さい)";
inline constexpr const char* kOkCaption = "Ok";
inline constexpr const char* kEraseCaption = "消去";
inline constexpr const char* kRadioCaption = " Select File ";

inline constexpr const char* kProject1 = "テキストの選択";
inline constexpr const char* kFixed1 = "テキストを開く";
inline constexpr const char* kFont1 = "フォントの指定";
inline constexpr const char* kSound1 = "音声ファイル";
inline constexpr const char* kMID1 = ".MIDを演奏";
inline constexpr const char* kWAV1 = ".WAVを演奏";
inline constexpr const char* kOTHER1 = "その他を演奏";
inline constexpr const char* kTemp1 = "一時保存";
inline constexpr const char* kOpentmp1 = "一時保存を開く";
inline constexpr const char* kIndex1 = "ヘルプの表示";
inline constexpr const char* kAbout1 = "バージョン情報";
inline constexpr const char* kExit1 = "終了";
inline constexpr const char* kReading1 = "読書(&R)";
inline constexpr const char* kSkipRead1 = "既読スキップ(&S)";
inline constexpr const char* kSkipAll1 = "全スキップ(&A)";
inline constexpr const char* kAuto1 = "オート(&O)";
inline constexpr const char* kAutoWait1 = "オートの待ち時間(&W)";
inline constexpr const char* kHistory1 = "履歴(&H)";
inline constexpr const char* kBack1 = "前のページに戻る(&B)";
inline constexpr const char* kHistoryTitle = "履歴";

// The reading aids: the voice, the contrast option, and what a screen reader is told.
inline constexpr const char* kVoice1 = "読み上げ(&V)";
inline constexpr const char* kVoiceMissing1 = "読み上げ (音声エンジンがありません)";
inline constexpr const char* kVoiceMissing =
    "読み上げに使える音声エンジンが見つかりません。\n"
    "speech-dispatcher と音声 (speech-dispatcher-espeak-ng など) を入れてから、もう一度お試し下さい。";
inline constexpr const char* kContrast1 = "文字を見やすい色にする(&C)";
inline constexpr const char* kMemoName = "本文";
inline constexpr const char* kPanelName = "選択肢";
inline constexpr const char* kSlotItemName = "スロット %1";
inline constexpr const char* kEditName = "入力欄";

// The question before a novel's program starts.
inline constexpr const char* kProgramQuestion = "小説「%1」がプログラムを起動しようとしています。";
inline constexpr const char* kProgramNovel = "小説: ";
inline constexpr const char* kProgramCommand = "起動されるプログラムと引数:";
inline constexpr const char* kProgramRunOnce = "今回だけ起動する";
inline constexpr const char* kProgramAlways = "この小説では常に起動する";
inline constexpr const char* kProgramNever = "この小説では起動しない";
inline constexpr const char* kProgramDoNotRun = "今回は起動しない";

inline constexpr const char* kHelpFileName = "kab-help.html";
inline constexpr const char* kHelpTopic = "HID_N0001";
inline constexpr const char* kHelpTitle = "KABブラウザ ヘルプ";
inline constexpr const char* kHelpMissing = "ヘルプファイル %1 が見つかりません。\n探した場所:\n%2";

// Qt's own Japanese texts (qtbase_ja) for the stock dialogs and menus, when the locale's language
// is Japanese; the translator belongs to the application. Null when it is not or none is found.
QTranslator* InstallStockTranslations(const QLocale& locale);
// The same when a novel's text is Japanese, whatever the locale: a Japanese novel read under an
// English locale should not meet English stock dialogs beside its Japanese pages. Installed once:
// both return the one translator.
QTranslator* InstallStockTranslationsFor(BytesView sjis);
// Whether Shift-JIS bytes hold a Japanese character (double-byte or half-width katakana).
bool IsJapaneseText(BytesView sjis);

// Shift-JIS bytes of the core to a QString, through the project's one CP932 conversion.
QString ToQString(BytesView sjis);
// What the reader typed to Shift-JIS: characters without a CP932 form are left out.
Bytes ToSjis(const QString& text);
// A button caption shows "&" itself, not as a shortcut mark.
QString ButtonCaption(BytesView sjis);

}  // namespace kab::reader::qt

#include "engine/texts.h"

#include "formats/message_table.h"

namespace kab::engine {

namespace {

constexpr MessageEntry<Message> kMessages[] = {
    {Message::kFileAddressError, "KAB File address error."},
    {Message::kJumpAddressError, "Jump address error."},
    {Message::kOpen, "開く"},
    {Message::kNext, "Next"},
    {Message::kFullWidthSpace, "　"},
    {Message::kUnusedSlot, "未使用ファイルです。"},
    {Message::kUnreadableSlot, "読み込めないファイルです。"},
    {Message::kInUse, "使用中です。"},
    {Message::kEraseWarning, "初期化(OKならもう一度消去を押す)"},
    {Message::kWriteError, "ユーザーデータ書込み不能"},
    {Message::kPleaseEnter, "を入力して下さい"},
    {Message::kCaptionSuffix, "(KAB File)"},
    {Message::kDialogCaption, "KABブラウザ Dialog"},
    {Message::kNoVersion, "Vorrel Novel Project"},
    {Message::kTextVersion, "テキストのバージョン : "},
    {Message::kNotANumber, "は数値ではありません"},
    {Message::kFlagOutOfRange, "フラグ番号が範囲外です"},
    {Message::kBadCounter, "カウンタ名が異常です"},
    {Message::kPagePastStory, "ページが物語の終わりを越えています"},
    {Message::kPageTooLong, "ページのレコードが多すぎます"},
    {Message::kNovelNotOpen, "テキストが開かれていません"},
    {Message::kCannotRead, " を読み込めません : "},
    {Message::kDamaged, "ファイルが壊れています : "},
    {Message::kNovelInUse, "このテキストは他のKABで開かれています"},
    {Message::kStatusTempSaved, "一時保存しました"},
    {Message::kStatusTempNotSaved, "一時保存できませんでした"},
    {Message::kStatusSoundTooLarge, "音声ファイルが大きすぎます"},
    {Message::kStatusSlotNotCopied, "ユーザーデータを読まずに未使用としました"},
    {Message::kStatusSkipRead, "既読スキップ"},
    {Message::kStatusSkipAll, "全スキップ"},
    {Message::kStatusAuto, "オート"},
    {Message::kStatusEnd, "おわり"},
};
// A table that InLabelOrder rejects does not compile, so change the enum and these rows together.
static_assert(InLabelOrder(kMessages));

}  // namespace

BytesView MessageText(Message message) { return ShiftJisText<kMessages>(message); }

}  // namespace kab::engine

/*
 * Holds the wording of the reports in one table and looks it up by Msg. Callers ask Text() for a
 * message and print it whole or join it with names and numbers, as the jump check does for an
 * unused block. The table is private to this file, so a wording changes here alone, while a new
 * message needs both an enumerator and a row.
 */
#include "compiler/messages.h"

#include "formats/message_table.h"

namespace kab {

namespace {

// The rows follow the order of the Msg enumerators. Several texts are fragments whose spaces and
// punctuation belong to the joined line: kAutoTitle ends in " : " because the title follows
// directly. Limits such as 6800 blocks, 12 choices or 230 characters are written out as plain
// text, so changing a limit in the code means editing its message by hand. kUnusedBlockPrefix must
// keep starting with kWarningPrefix, since RunJumpCheck strips that many bytes from it.
constexpr MessageEntry<Msg> kMessages[] = {
    {Msg::kHashMisplaced, "\"#\" の場所が異常です。"},
    {Msg::kBlockNotFinished, "直前のブロックが終了していません。"},
    {Msg::kEndMissing, "\"?end\" が存在しません"},
    {Msg::kTooManyBlocks, "ブロックが多すぎます。(>6800)"},
    {Msg::kBlockNameTooLong, "ブロック名は半角8文字以内です。"},
    {Msg::kBlockNameEmpty, "ブロック名を記述してください。"},
    {Msg::kBlockNameUsed, "このブロック名は既に使用済みです."},
    {Msg::kBlockNameReserved, "予約されたブロック名なので使用できません。"},
    {Msg::kBangMisplaced, "\"!\" の場所が異常です。"},
    {Msg::kBangSyntax, "\"!\" の文法エラーです。"},
    {Msg::kFlagZero, "000番のフラグは操作できません。"},
    {Msg::kPercentSyntax, "\"%\" の文法エラーです。"},
    {Msg::kVariableAlreadySet, "この文字列変数は既に設定済みです。"},
    {Msg::kTitleAlreadySet, "タイトルは既に指定されています。"},
    {Msg::kVersionBad, "バージョン指定が誤っています。"},
    {Msg::kVersionAlreadySet, "バージョンは既にセットされています。"},
    {Msg::kNoTextHere, "ここにはテキストを記述できません。"},
    {Msg::kUnitsRequired, "\"?\" の後にはフラグまたはカウンタ指定が必要です。"},
    {Msg::kQuestionMisplaced, "\"?\" の場所が異常です。"},
    {Msg::kQuestionSyntax, "\"?\" の文法エラーです。"},
    {Msg::kCommaRequired, "ジャンプ先をカンマで区切って指定してください。"},
    {Msg::kTooManyChoices, "選択肢の数が多すぎます (>12)."},
    {Msg::kSevenChoices, "選択肢が７つ以上あります。"},
    {Msg::kChoicesAndJump, "選択肢と\"?END\"以後のジャンプ指定が併存しています。"},
    {Msg::kCommandInCondition, "条件設定中のため \">\" 文は記述できません。"},
    {Msg::kCommandMisplaced, "\">\" の場所が異常です。"},
    {Msg::kColourError, "色の設定のエラーです。"},
    {Msg::kCommandUsed, "\">\" が使用されています。"},
    {Msg::kSlashSyntax, "\"/\" の文法エラーです。"},
    {Msg::kTextInCondition, "条件設定中のためテキストを記述できません。"},
    {Msg::kNoWaitMisplaced, "@NOWAIT命令が不正な位置にあります."},
    {Msg::kNoWaitWithoutEnd, "@NOWAIT命令の後の ?END がありません."},
    {Msg::kVariableReference, "文字列変数が正しく記述されていません。"},
    {Msg::kLineTooLong, "文字数が230を超えています。"},
    {Msg::kNoBlocks, "ブロックが１つもありません."},
    {Msg::kSourceTooLarge, "ソースファイルが大きすぎます。(>2GB)"},
    {Msg::kUnknownTarget, "存在しないブロック名をジャンプ先に指定しています。"},
    {Msg::kUnusedBlockPrefix, "警告 : ブロック"},
    {Msg::kUnusedBlockSuffix, "は使われていません"},
    {Msg::kCheckingJumps, "ジャンプ先をチェックしています..."},
    {Msg::kBannerTitle, "KABMAKER - KABコンパイラ(DOS版) v2.20"},
    {Msg::kBannerCredit, "Copyright (C) 2026 the KAB developers"},
    {Msg::kUsage, "使用方法 : KABMAKER ソースファイル名 [パスワード] [鍵数字]"},
    {Msg::kKeyNumberRange, "鍵数字には 256 ～ 32000 の整数を指定してください."},
    {Msg::kSourceMissing, "は存在しません."},
    {Msg::kReservedExtension, "は予約された拡張子のため使用できません."},
    {Msg::kCreatingSuffix, ".KAJ の作成中..."},
    {Msg::kTitleLine, "タイトル名 : "},
    {Msg::kVersionLine, "バージョン : "},
    {Msg::kLineCount, "行数 : "},
    {Msg::kBlockCount, "ブロック数 : "},
    {Msg::kAutoTitle, "自動設定タイトル : "},
    {Msg::kSettingPassword, "パスワードの設定中..."},
    {Msg::kCreatingUserFiles, "ユーザーファイルの作成中..."},
    {Msg::kSeparator, "---------------------"},
    {Msg::kJumpMismatch, "ジャンプ先不整合あり、KABファイルは削除して下さい."},
    {Msg::kFinished, "正常に終了しました。"},
    {Msg::kErrorLinePrefix, "*** 第"},
    {Msg::kErrorLineSuffix, "行でエラーが発生しました。"},
    {Msg::kErrorBlock, "*** ブロック : "},
    {Msg::kErrorStage, " (Stage : "},
    {Msg::kErrorStageEnd, ")"},
    {Msg::kErrorRule, "---"},
    {Msg::kErrorDoNotUse, "*** 生成されたKABファイルは絶対に使用しないで下さい."},
    {Msg::kWarningPrefix, "警告 : "},
    {Msg::kWarningLinePrefix, " -- 第"},
    {Msg::kWarningLineSuffix, "行"},
    {Msg::kWarningBlock, "ブロック : "},
    {Msg::kCannotCreate, " を作成できません : "},
    {Msg::kCannotWrite, " に書き込めません : "},
    {Msg::kCannotRead, " を読み込めません : "},
};
// Makes a misplaced row a build error instead of a wrong message at run time.
static_assert(InLabelOrder(kMessages));

}  // namespace

// The table is a template argument, which is why it needs static storage. Sizes of the result
// count Shift-JIS bytes, not those of the literal: kWarningPrefix is 7 bytes here but 9 in UTF-8.
BytesView Text(Msg msg) { return ShiftJisText<kMessages>(msg); }

}  // namespace kab

#include "engine/texts.h"

#include <array>
#include <iterator>

#include "formats/cp932.h"

namespace kab::engine {

namespace {

constexpr std::string_view kText[] = {
    "KAB File address error.",
    "Jump address error.",
    "開く",
    "Next",
    "　",
    "未使用ファイルです。",
    "使用中です。",
    "初期化(OKならもう一度消去を押す)",
    "ユーザーデータ書込み不能",
    "を入力して下さい",
    "(KAB File)",
    "KABブラウザ Dialog",
    "Vorrel Novel Project",
    "テキストのバージョン : ",
    "は数値ではありません",
    "フラグ番号が範囲外です",
    "カウンタ名が異常です",
    "ページが物語の終わりを越えています",
    "ページのレコードが多すぎます",
    "テキストが開かれていません",
    " を読み込めません : ",
    "ファイルが壊れています : ",
};
static_assert(std::size(kText) == size_t(Message::kCount));

}  // namespace

BytesView MessageText(Message message) {
  static const auto table = [] {
    std::array<Bytes, size_t(Message::kCount)> sjis;
    for (size_t i = 0; i < sjis.size(); ++i) sjis[i] = Utf8ToCp932(kText[i]).value_or(Bytes(kText[i]));
    return sjis;
  }();
  return table[size_t(message)];
}

}  // namespace kab::engine

/*
 * Holds the program's numbered texts in one constant array sorted by number and answers lookups
 * from it. A compile-time check proves that order, so Find can use a binary search. LoadString and
 * HasString both go through Find and differ only in returning the text or just whether it exists.
 */
#include "resources/strings.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace krn {
namespace {

// One table row: the number callers ask for and the UTF-16 text stored under it, a pointer to a
// string literal with static lifetime.
struct Entry {
    int id;
    const char16_t* text;
};

// Sorted by id; LoadString searches it with a binary search.
constexpr Entry kTable[] = {
    {101, u"OLE の初期化に失敗しました。 OLE ﾗｲﾌﾞﾗﾘのﾊﾞｰｼﾞｮﾝが正しいことを確認してください。"},
    {128, u"ＫＲＮ－Ｔ２０"},
    {129, u"\nKRN\nKRN\nﾊﾟﾗﾒｰﾀﾌｧｲﾙ (*.krd)\n.krd\nKRN.Document\nKRN Document"},
    {133, u"Velmora"},
    {134, u"HVG4_RS485通信ﾏﾆｭｱﾙ.pdf"},
    {135, u"HVG4_QX_本体ﾏﾆｭｱﾙ.pdf"},
    {136, u"HVG4_QX_ｺﾝﾄﾛｰﾗﾏﾆｭｱﾙ.pdf"},
    {137, u"HVG4_QX_ｻﾎﾟｰﾄｿﾌﾄﾏﾆｭｱﾙ.pdf"},
    // Tool tips of the tool dialog bar: the string of a control's own number.
    {1006, u"インチング動作"},
    {1012, u"I/Oモニタ表示開始"},
    {1016, u"パラメータ編集"},
    {1018, u"パラメータ読出し"},
    {1019, u"パラメータ照合"},
    {1020, u"パラメータ書込み"},
    {1024, u"ポイント編集"},
    {1026, u"ポイント読出し"},
    {1027, u"ポイント指定動作"},
    {1028, u"ポイント照合"},
    {1029, u"ポイント書込み"},
    {1031, u"連続動作"},
    {1032, u"システム設定"},
    {1033, u"接続"},
    {1034, u"調整"},
    {1040, u"コントローラアドレス選択"},
    {10023, u"                    "},
    {10024, u"絶対位置移動"},
    {10025, u"定速移動把持\u3000->> 閉 <<-"},
    {10026, u"加減速相対位置移動・把持"},
    {10027, u"加減速絶対位置移動・把持"},
    {10028, u"相対位置移動"},
    {10029, u"ＺＯＮ出力付き定速移動把持\u3000<<- 開 ->>"},
    {10030, u"ＺＯＮ出力付き定速移動把持\u3000->> 閉 <<-"},
    {10031, u"相対位置移動（ＺＯＮ出力付き）"},
    {10032, u"絶対位置移動（ＺＯＮ出力付き）"},
    {10033, u"定速移動把持\u3000<<- 開 ->>"},
    {10034, u"            "},
    // Alarm texts: 11000 + alarm code.
    {11001, u"オーバーロード"},
    {11002, u"オーバーカレント"},
    {11003, u"マシンリファレンスオーバー"},
    {11004, u"電源電圧低下"},
    {11005, u"データ書き込み不良"},
    {11006, u"位置偏差オーバー"},
    {11007, u"ポイントデータ不良"},
    {11008, u"パラメータデータ不良"},
    {11009, u"システム異常１"},
    {11010, u"フィードバックエラー１"},
    {11011, u"フィードバックエラー２"},
    {11012, u"電圧異常"},
    {11013, u"システム異常２"},
    {11014, u"フィードバックエラー３"},
    {11032, u"ソフトリミットオーバー"},
    {11033, u"パルスオーバーフロー"},
    {11034, u"I/O論理エラー"},
    {11035, u"原点未了"},
    {11036, u"サーボオフ"},
    {11037, u"インターロック"},
    {11038, u"ポイントなし"},
    {11039, u"運転中"},
    {11040, u"処理中"},
    {11041, u"原点無し"},
    {11048, u"ネットワーク通信エラー"},
    {11049, u"通信コマンドエラー"},
    {11050, u"データエラー"},
    {11051, u"アクチュエータコードなし"},
    {32788, u"挿入"},
    {57344, u"KrnT20"},
    // Tool tips of the frame's tool bar (framework command numbers).
    {57600, u"新規作成"},
    {57601, u"開く"},
    {57603, u"上書き保存"},
    {57607, u"印刷"},
    {57634, u"コピー"},
    {57635, u"切り取り"},
    {57637, u"貼り付け"},
    {57664, u"バージョン情報"},
};

// Walks adjacent pairs. The test is >= rather than >, so an equal pair fails too, and a repeated
// number stops the build just as an out-of-order one does.
constexpr bool IsSorted() {
    for (std::size_t i = 1; i < std::size(kTable); ++i) {
        if (kTable[i - 1].id >= kTable[i].id) {
            return false;
        }
    }
    return true;
}
static_assert(IsSorted(), "the string table must be sorted by id without duplicates");

// lower_bound gives the first row whose id is not below the key. For 1000 that is row 1006, whose
// id differs, so the result is null. A key past the last row, such as 60000, reaches the end and
// is also null.
const Entry* Find(int id) {
    const auto* it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                                      [](const Entry& e, int key) { return e.id < key; });
    return (it != std::end(kTable) && it->id == id) ? it : nullptr;
}

}  // namespace

// A missing number and a present but empty entry both give an empty text here; HasString tells
// them apart.
QString LoadString(int id) {
    const Entry* e = Find(id);
    return e ? QString::fromUtf16(e->text) : QString();
}

bool HasString(int id) {
    return Find(id) != nullptr;
}

}  // namespace krn

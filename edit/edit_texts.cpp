/*
 * Holds the row 24 texts of the editing modes, padded with trailing spaces to 79 or 80 columns so
 * that they overwrite what stood there. The size checks count Shift-JIS bytes, two for a
 * full-width character.
 */
#include "edit/edit_texts.h"

const std::string_view modifyBannerText =
    " 【修正モード】 ESC:修正終了     P:印刷     ↑↓→←:ｶｰｿﾙ移動                   ";
const std::string_view copyPromptText =
    " 【セクタコピー】 記憶中のｾｸﾀをこのｾｸﾀに複写します（Ｙ／Ｎ）                   ";
const std::string_view discardPromptText =
    " 【セクタコピー】 記憶中の内容を破棄しますか？（破棄：Ｙ or RET／保存：Ｎ）    ";

static_assert(std::string_view(
                  " 【修正モード】 ESC:修正終了     P:印刷     ↑↓→←:ｶｰｿﾙ移動                   ")
                  .size() == 80);
static_assert(std::string_view(
                  " 【セクタコピー】 記憶中のｾｸﾀをこのｾｸﾀに複写します（Ｙ／Ｎ）                   ")
                  .size() == 79);
static_assert(std::string_view(
                  " 【セクタコピー】 記憶中の内容を破棄しますか？（破棄：Ｙ or RET／保存：Ｎ）    ")
                  .size() == 79);

/*
 * Defines the fixed texts of the screen; the printout uses the code names too. Widths are counted
 * in bytes, so the compiler must store these literals in Shift-JIS; with UTF-8 the size checks at
 * the end would stop the build. The title row's parts, 32, 27 and 21, add up to 80.
 */
#include "screen/screen_texts.h"

const std::string_view titleLeftText = " 【 ＺＥＶ N5200用FDﾀﾞﾝﾌﾟﾂｰﾙ 】 ";
// The title notice until the host tells what is in drive 0.
const std::array<char, titleNoticeColumns> defaultTitleNotice = [] {
    constexpr std::string_view text = "n52fd: disk images on Linux";
    static_assert(text.size() == titleNoticeColumns);
    std::array<char, titleNoticeColumns> notice{};
    for (std::size_t i = 0; i < notice.size(); ++i) notice[i] = text[i];
    return notice;
}();
const std::string_view titleRightText = "     ESC:終了        ";
const std::string_view helpRowText =
    " ↑↓:ｾｸﾀ ←→ｼﾘﾝﾀﾞ 0/1:ﾍｯﾄﾞ X:ｺｰﾄﾞ変 P:印刷 M:修正 Y:記憶 J:複写  SPACE:ﾊﾟﾗﾒﾀ  ";
// Indexed by codeMode, so the order must match CodeMode.
const std::array<std::string_view, 4> codeNames = {"EBCDIC", "N52JIS", "ｼﾌﾄJIS", "ＪＩＳ"};
const std::array<std::string_view, 2> memoryNames = {"カラ", "記憶"};

// The literals are repeated because a string_view that is const but not constexpr cannot be used
// in a static_assert; a text must be changed in both places.
static_assert(std::string_view(" 【 ＺＥＶ N5200用FDﾀﾞﾝﾌﾟﾂｰﾙ 】 ").size() == 32);
static_assert(std::string_view("     ESC:終了        ").size() == 21);
static_assert(std::string_view(" ↑↓:ｾｸﾀ ←→ｼﾘﾝﾀﾞ 0/1:ﾍｯﾄﾞ X:ｺｰﾄﾞ変 P:印刷 M:修正 Y:記憶 J:複写  SPACE:ﾊﾟﾗﾒﾀ  ").size() == 80);
static_assert(std::string_view("ｼﾌﾄJIS").size() == 6 && std::string_view("ＪＩＳ").size() == 6);
static_assert(std::string_view("カラ").size() == 4 && std::string_view("記憶").size() == 4);

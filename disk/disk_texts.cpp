/*
 * Picks the message for a failed request from its status word and holds the write-back prompt with
 * the blanks that later erase it. The texts are measured in bytes, which equal screen columns as
 * long as they are compiled as Shift-JIS.
 */
#include "disk/disk_texts.h"

std::string_view diskErrorMessage(std::uint16_t status) {
    // The low byte counts too: 0x6001 would fall to the default text.
    switch (status) {
    case 0x2000: return "ﾒﾓﾘがﾊﾞﾝｸにまたがるか、番地が奇数です。";
    case 0x3000: return "ﾃﾞｰﾀ長が一回の転送量を越えています。";
    case 0x4000: return "デバイスが異常です。";
    case 0x5000: return "ﾒﾓﾘからｾｸﾀに時間内に転送できません。";
    case 0x6000: return "FDの準備ができていません！";
    case 0x7000: return "Write Protecqrt信号がＯＮです。";
    case 0x8000: return "不明エラーです。";
    case 0x9000: return "Ｔｉｍｅ　Ｏｕｔです。";
    case 0xA000: return "ＩＤ読み出しでCRCｴﾗｰ発生。";
    case 0xB000: return "DATA ﾌｨｰﾙﾄﾞ読み出しでCRCｴﾗｰ発生。";
    case 0xC000: return "ﾄﾗｯｸ内に指定ｾｸﾀがありません。";
    case 0xD000: return "Ｂａｄ　Ｃｙｌｉｎｄａｒ！";
    case 0xE000: return "ﾄﾗｯｸ内に指定ｾｸﾀが無く､IDもありません。";
    case 0xF000: return "Missing Address mark!!(DATA Field)";
    default: return "ＦＤの異常です。ｽﾃｰﾀｽｺｰﾄﾞを確認のこと。";
    }
}

const std::string_view driveQuestionFormat = "FD :%1d に N5200 の正しい FD が入っていますか？";
const std::string_view pressAnyKeyText = "何かキーを押してください。システムに戻ります。";
const std::string_view writeBackPromptText = "【 Ｎ:書き込まない　Ｙ:書込　Ｘ:DDAM付書込 】";
// These 48 columns must cover the 45 of the prompt they erase.
const std::string_view writeBackShortEraseText =
    "    　　　　　　　　　　　　　　　　　　　　　　";
const std::string_view writeBackLongEraseText =
    "　  　  　　　　　　　　　　　　　　　　　　　　     　　";

// In UTF-8 a full-width character takes three bytes instead of two, so a wrong execution character
// set stops the build here.
static_assert(std::string_view("【 Ｎ:書き込まない　Ｙ:書込　Ｘ:DDAM付書込 】").size() == 45);
static_assert(std::string_view("    　　　　　　　　　　　　　　　　　　　　　　").size() == 48);
static_assert(std::string_view("　  　  　　　　　　　　　　　　　　　　　　　　     　　").size() == 57);

/*
 * Plays whole viewer sessions against an in-memory disk whose sector 1/0/1 answers with a chosen
 * result code, then checks the virtual screen, the BIOS calls, the keyboard table and the exit
 * status. The parameterized test has two outcomes: a fatal code asks for a key and ends with
 * status 1, the others go on to one diagnostic read and end with 0. The plain tests cover an empty
 * drive, input that runs out, a good read after an error and a deleted mark. Sector faults must be
 * set before run(), which plays the key string through.
 */
#include <gtest/gtest.h>

#include "doubles/sjis.h"
#include "doubles/viewer_rig.h"

namespace {

struct ErrorCase {
    // Ends up in the high byte of the status word, so 0xB0 is shown as B000.
    std::uint8_t stored;  // result code the sector answers with
    const char* message;
    // True when the run stops at the key question; false when it carries on with a diagnostic
    // read.
    bool fatal;
};

// The plain tests below can share this suite name because the parameterized ones are registered
// under the prefix Codes/.
class DiskErrors : public ::testing::TestWithParam<ErrorCase> {};

}  // namespace

TEST_P(DiskErrors, reportEveryResultCode) {
    const ErrorCase& c = GetParam();
    // Address 1/0/1 is read first; the key after it answers the fatal question.
    ViewerRig rig("\r\r\r\rk");
    MemoryDisk::Sector& sector = rig.disk.sector(1, 0, 1);
    sector.status = c.stored;
    sector.data.assign(256, 0xC1);  // "A" in EBCDIK, what READ DIAGNOSTIC hands back

    const int status = rig.run();
    const VirtualScreen& screen = rig.screen();
    char word[5];
    std::snprintf(word, sizeof word, "%04X", c.stored << 8);

    // The Shift JIS byte count doubles as the screen width: half-width kana take one byte and one
    // column, kanji two of each.
    EXPECT_EQ(screen.textAt(21, 11, static_cast<int>(sjis(c.message).size())), sjis(c.message));
    EXPECT_EQ(screen.utf8At(23, 51, 4), word);
    EXPECT_EQ(screen.attributeAt(21, 11), (VirtualScreen::Attribute{1, false}));
    EXPECT_GE(screen.bells(), 1);
    EXPECT_EQ(rig.disk.countOperation(biosOperation::initialize), 1);  // one INITIALIZE
    EXPECT_EQ(rig.disk.countOperation(biosOperation::writeData) + rig.disk.countOperation(biosOperation::writeDeletedData), 0);
    EXPECT_EQ(rig.keys.installed, rig.keys.userTable);
    // The reset must go to unit 0x90 whichever drive failed.
    for (const MemoryDisk::Call& call : rig.disk.calls()) {
        if (call.registers.command == 0x03) {
            EXPECT_EQ(call.registers.unit, 0x90);
        }
    }

    if (c.fatal) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(screen.attributeAt(23, 1), (VirtualScreen::Attribute{1, false}));
        EXPECT_EQ(screen.utf8At(19, 11, 45), "FD :0 に N5200 の正しい FD が入っていますか？");
        EXPECT_EQ(screen.utf8At(20, 11, 46), "何かキーを押してください。システムに戻ります。");
        // Four returns lead to the first read, and k is the fifth key.
        EXPECT_EQ(rig.console.keysRead(), 5u);  // the one key at the question
        EXPECT_TRUE(screen.cursor().visible);
        EXPECT_EQ(screen.cursor().row, 22);
        EXPECT_EQ(screen.cursor().column, 11);
        EXPECT_EQ(rig.disk.countOperation(biosOperation::readDiagnostic), 0);
        // The user's keys went back before the key was awaited.
        EXPECT_EQ(rig.keys.history.back(), rig.keys.userTable);
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(rig.disk.countOperation(biosOperation::readDiagnostic), 1);  // one READ DIAGNOSTIC
        // The cycle ends the red before the dump; the status line is drawn again after it.
        EXPECT_EQ(screen.attributeAt(23, 1), VirtualScreen::Attribute{});
        // The dump shows what the diagnostic read, the status line the failing code.
        EXPECT_EQ(screen.utf8At(4, 7, 6), "41 41 ");
        EXPECT_EQ(screen.attributeAt(4, 7), VirtualScreen::Attribute{});
        // The later, successful diagnostic read must not overwrite the code that caused it.
        EXPECT_EQ(rig.viewer.state.lastStatus, c.stored << 8);
        EXPECT_EQ(rig.viewer.state.requestCommand, 0x52);
    }
}

// Only the two CRC errors, 0xA0 and 0xB0, let the run go on.
INSTANTIATE_TEST_SUITE_P(Codes, DiskErrors, ::testing::Values(
    ErrorCase{0x20, "ﾒﾓﾘがﾊﾞﾝｸにまたがるか、番地が奇数です。", true},
    ErrorCase{0x30, "ﾃﾞｰﾀ長が一回の転送量を越えています。", true},
    ErrorCase{0x40, "デバイスが異常です。", true},
    ErrorCase{0x50, "ﾒﾓﾘからｾｸﾀに時間内に転送できません。", true},
    ErrorCase{0x60, "FDの準備ができていません！", true},
    ErrorCase{0x70, "Write Protecqrt信号がＯＮです。", true},
    ErrorCase{0x80, "不明エラーです。", true},
    ErrorCase{0x90, "Ｔｉｍｅ　Ｏｕｔです。", true},
    ErrorCase{0xA0, "ＩＤ読み出しでCRCｴﾗｰ発生。", false},
    ErrorCase{0xB0, "DATA ﾌｨｰﾙﾄﾞ読み出しでCRCｴﾗｰ発生。", false},
    ErrorCase{0xC0, "ﾄﾗｯｸ内に指定ｾｸﾀがありません。", true},
    ErrorCase{0xD0, "Ｂａｄ　Ｃｙｌｉｎｄａｒ！", true},
    ErrorCase{0xE0, "ﾄﾗｯｸ内に指定ｾｸﾀが無く､IDもありません。", true},
    ErrorCase{0xF0, "Missing Address mark!!(DATA Field)", true},
    ErrorCase{0x11, "ＦＤの異常です。ｽﾃｰﾀｽｺｰﾄﾞを確認のこと。", true}));

TEST(DiskErrors, anEmptyDriveEndsTheRunNamingTheDrive) {
    // Drive 2 of the memory disk is empty, so the read answers 0x60 without any sector being set
    // up.
    ViewerRig rig("2\r\r\r\r");
    EXPECT_EQ(rig.run(), 1);
    EXPECT_EQ(rig.screen().utf8At(21, 11, 26), "FDの準備ができていません！");
    EXPECT_EQ(rig.screen().utf8At(19, 11, 5), "FD :2");
    EXPECT_EQ(rig.screen().utf8At(23, 1, 7), " FDno:2");
    EXPECT_EQ(rig.screen().bells(), 1);
    EXPECT_EQ(rig.keys.installed, rig.keys.userTable);
}

TEST(DiskErrors, endOfInputAtTheQuestionStillEndsWithStatusOne) {
    // 0xC0 is fatal, and no key is left after the four returns to answer the question.
    ViewerRig rig("\r\r\r\r");
    rig.disk.sector(1, 0, 1).status = 0xC0;
    EXPECT_EQ(rig.run(), 1);
}

TEST(DiskErrors, theNextReadErasesTheMessageAndTheRedEnds) {
    // The line feed after the four returns brings on the next read, of a sector that has no fault
    // set.
    ViewerRig rig("\r\r\r\r\x0a");
    rig.disk.sector(1, 0, 1).status = 0xB0;
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.screen().utf8At(21, 11, 53), std::string(53, ' '));
    EXPECT_EQ(rig.screen().attributeAt(23, 1), VirtualScreen::Attribute{});
    EXPECT_EQ(rig.screen().utf8At(23, 51, 4), "0000");
}

// A deleted mark shows its code 1000 but rings no bell, turns nothing red and causes no reset.
TEST(DiskErrors, aDeletedMarkIsNoError) {
    ViewerRig rig("\r\r\r\r");
    rig.disk.sector(1, 0, 1).deleted = true;
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.screen().utf8At(23, 51, 4), "1000");
    EXPECT_EQ(rig.screen().bells(), 0);
    EXPECT_EQ(rig.screen().attributeAt(23, 1), VirtualScreen::Attribute{});
    EXPECT_EQ(rig.disk.countOperation(biosOperation::initialize), 0);
}

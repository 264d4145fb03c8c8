/*
 * Runs the viewer from end to end on scripted keys and an in-memory disk, and checks how modify
 * mode edits a sector and how the answer N, Y or X drops or writes it. The key script is fixed
 * when the rig is built, so the disk is prepared between that and run(), which plays the script.
 * Checks on the screen during a run hang on onBeforeKey, whose argument is the count of keys
 * already read. Typed values are N52JIS while the disk holds EBCDIK, so expected disk bytes pass
 * through jis8ToEbcdik.
 */
#include <gtest/gtest.h>

#include "doubles/sjis.h"
#include "doubles/viewer_rig.h"
#include "view/code_tables.h"

namespace {

constexpr const char* startAt1_0_1 = "\r\r\r\r";

// A sector whose byte i holds the EBCDIK of JIS8 value i.
std::vector<std::uint8_t> countingSector(std::size_t size = 256) {
    std::vector<std::uint8_t> data(size);
    // The mask keeps the table index within 0 to 255 if a larger size is asked for. With size 128
    // the sector holds the values 00 to 7F.
    for (std::size_t i = 0; i < size; ++i) data[i] = jis8ToEbcdik[i & 0xFF];
    return data;
}

}  // namespace

TEST(ModifyMode, drawsTheBannerAndEntersByteZeroOnItsHighDigit) {
    ViewerRig rig(std::string(startAt1_0_1) + "M");
    rig.disk.sector(1, 0, 1).data = countingSector();
    // A callback that is not reached checks nothing, so this flag is tested after the run.
    bool checked = false;
    rig.console.onBeforeKey([&](std::size_t read) {
        // Keys 0 to 3 are the RETURNs and key 4 is M, so a count of 5 is the wait for the first
        // key inside modify mode.
        if (read != 5) return;
        checked = true;
        EXPECT_EQ(rig.screen().utf8At(24, 1, 80),
                  " 【修正モード】 ESC:修正終了     P:印刷     ↑↓→←:ｶｰｿﾙ移動                   ");
        EXPECT_EQ(rig.screen().attributeAt(24, 1), (VirtualScreen::Attribute{3, true}));
        EXPECT_EQ(rig.screen().cursor().row, 4);
        EXPECT_EQ(rig.screen().cursor().column, 7);
        EXPECT_TRUE(rig.screen().cursor().visible);
        EXPECT_EQ(rig.viewer.state.codeMode, 1);
    });
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(checked);
    // End of input left modify mode and answered N: nothing written, frame back.
    EXPECT_EQ(rig.disk.countOperation(biosOperation::writeData) + rig.disk.countOperation(biosOperation::writeDeletedData), 0);
    EXPECT_EQ(rig.screen().attributeAt(24, 1), (VirtualScreen::Attribute{6, true}));
    EXPECT_EQ(rig.viewer.state.modifyRequested, 0);
}

namespace {

struct EditCase {
    const char* name;
    std::string keys;  // after M, before the ESC that ends editing
    std::vector<std::pair<int, std::uint8_t>> want;  // byte index, N52JIS value written
};

class Editing : public ::testing::TestWithParam<EditCase> {};

}  // namespace

TEST_P(Editing, writesExactlyTheBytesTheOperatorMeant) {
    const EditCase& c = GetParam();
    ViewerRig rig(std::string(startAt1_0_1) + "M" + c.keys + "\x1bY");
    rig.disk.sector(1, 0, 1).data = countingSector();
    EXPECT_EQ(rig.run(), 0);
    // Starts from the untouched sector and changes the wanted bytes alone, so a stray edit
    // elsewhere fails the comparison as well.
    std::vector<std::uint8_t> expected = countingSector();
    for (auto [index, value] : c.want) expected[static_cast<std::size_t>(index)] = jis8ToEbcdik[value];
    EXPECT_EQ(rig.disk.sector(1, 0, 1).data, expected);
    EXPECT_EQ(rig.disk.countOperation(biosOperation::writeData), 1);
    EXPECT_FALSE(rig.disk.sector(1, 0, 1).deleted);
}

// A byte starts with its own index as value, so {1, 0x51} means that 5 replaced the high digit of
// 01 and the low digit stayed. RETURN takes the byte and goes to the next; \x08, \x0c, \x0b and
// \x0a move left, right, up and down, wrapping at the sector's ends. After two digits the cursor
// stays on the low one: 1, 2, 3 gives 13. In rightFromLowDigitIsNextByte the 7 has no RETURN, so
// ESC drops it and nothing changes. Literals are split after an escape because \x0c7 would be read
// as a single hex escape.
INSTANTIATE_TEST_SUITE_P(Keys, Editing, ::testing::Values(
    EditCase{"twoDigitsThenReturn", "41\r", {{0, 0x41}}},
    EditCase{"lowerCaseHexBecomesUpper", "af\r", {{0, 0xAF}}},
    EditCase{"thirdDigitReplacesTheLow", "123\r", {{0, 0x13}}},
    EditCase{"returnOnHighDigitGoesToNextByte", "\r5\r", {{1, 0x51}}},
    EditCase{"rightFromLowDigitIsNextByte", "\x0c\x0c" "7", {}},
    EditCase{"rightThenDigitOnLow", "\x0c" "9\r", {{0, 0x09}}},
    EditCase{"leftFromByteZeroIsByte255", "\x08" "AB\r", {{255, 0xAB}}},
    EditCase{"leftLandsOnHighDigitOfByteBefore", "\r\r\x08" "C\r", {{1, 0xC1}}},
    EditCase{"lowToHighWithLeft", "\x0c\x08" "D\r", {{0, 0xD0}}},
    EditCase{"upFromRow0IsRow15", "\x0b" "EE\r", {{240, 0xEE}}},
    EditCase{"downFromRow15IsRow0", "\x0b\x0a" "12\r", {{0, 0x12}}},
    EditCase{"downMovesOneRow", "\x0a" "33\r", {{16, 0x33}}},
    EditCase{"byte255ReturnWrapsToByte0", "\x08\r" "44\r", {{0, 0x44}}},
    EditCase{"byte255RightOnLowWrapsToByte0", "\x08\x0c\x0c" "55\r", {{0, 0x55}}},
    EditCase{"escDropsDigitsOfTheCurrentByte", "66\r" "7", {{0, 0x66}}},
    EditCase{"otherKeysIgnored", "G z!\x01" "8" "q" "8\r", {{0, 0x88}}},
    EditCase{"printMidByteKeepsDigitsAndCursor", "4P1\r", {{0, 0x41}}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(ModifyMode, printShowsTheSectorAsReadAndKeepsTheEdits) {
    // P comes when byte 0 has been taken as 41 and byte 1 holds a lone 4. The printout must still
    // begin 00 01, and the 2 that follows must complete byte 1 as 42.
    ViewerRig rig(std::string(startAt1_0_1) + "M" + "41\r" + "4P" + "2\r" + "\x1bN");
    rig.disk.sector(1, 0, 1).data = countingSector();
    bool checked = false;
    rig.console.onBeforeKey([&](std::size_t read) {
        // Right after P: the typed high digit is still in the field, the cursor on the low digit.
        if (read != 10) return;
        checked = true;
        // Byte n of a row starts at column 7 + 3n, so byte 1 lies in columns 10 and 11. Its 01
        // with a 4 typed on the high digit reads 41.
        EXPECT_EQ(rig.screen().utf8At(4, 10, 2), "41");
        EXPECT_EQ(rig.screen().cursor().column, 11);
    });
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(checked);
    ASSERT_EQ(rig.printer.printouts.size(), 1u);
    EXPECT_NE(rig.printer.printouts[0].find(" 0000: 00 01 02 03"), std::string::npos);
    EXPECT_EQ(rig.viewer.views.n52View[0], 0x41);
    EXPECT_EQ(rig.viewer.views.n52View[1], 0x42);
    // N wrote nothing.
    EXPECT_EQ(rig.disk.sector(1, 0, 1).data, countingSector());
}

TEST(WriteBack, waitsForNYOrXAndNWritesNothing) {
    // The first ESC ends editing. The next four keys, ESC, RETURN, q and Z, must leave the prompt
    // standing until N, which is the 14th key and the last one read.
    ViewerRig rig(std::string(startAt1_0_1) + "M" + "99\r" + "\x1b" + "\x1b\rqZ" + "N");
    rig.disk.sector(1, 0, 1).data = countingSector();
    bool prompted = false;
    rig.console.onBeforeKey([&](std::size_t read) {
        if (read != 9) return;
        prompted = true;
        EXPECT_EQ(rig.screen().utf8At(22, 11, 45), "【 Ｎ:書き込まない　Ｙ:書込　Ｘ:DDAM付書込 】");
        EXPECT_EQ(rig.screen().attributeAt(22, 11), (VirtualScreen::Attribute{1, true}));
    });
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(prompted);
    EXPECT_EQ(rig.console.keysRead(), 14u);
    EXPECT_EQ(rig.disk.countOperation(biosOperation::writeData) + rig.disk.countOperation(biosOperation::writeDeletedData), 0);
    EXPECT_EQ(rig.disk.sector(1, 0, 1).data, countingSector());
    EXPECT_EQ(rig.screen().utf8At(22, 11, 48), "    " + std::string("　　　　　　　　　　　　　　　　　　　　　　"));
    EXPECT_EQ(rig.screen().attributeAt(24, 1), (VirtualScreen::Attribute{6, true}));
    // The dump keeps the typed digits until the next read.
    EXPECT_EQ(rig.screen().utf8At(4, 7, 2), "99");
    EXPECT_EQ(rig.viewer.views.n52View[0], 0x99);
}

TEST(WriteBack, xWritesADeletedMarkThatTheNextReadShows) {
    // The small x answers the write prompt, which therefore takes lower case; the capital X after
    // it reaches the command wait.
    ViewerRig rig(std::string(startAt1_0_1) + "M" + "5A\r" + "\x1bx" + "X");
    rig.disk.sector(1, 0, 1).data = countingSector();
    EXPECT_EQ(rig.run(), 0);
    ASSERT_EQ(rig.disk.countOperation(biosOperation::writeDeletedData), 1);
    EXPECT_TRUE(rig.disk.sector(1, 0, 1).deleted);
    EXPECT_EQ(rig.disk.sector(1, 0, 1).data[0], jis8ToEbcdik[0x5A]);
    // X in the command wait re-read the sector: status 1000, no message.
    EXPECT_EQ(rig.screen().utf8At(23, 51, 4), "1000");
    EXPECT_EQ(rig.screen().utf8At(4, 7, 2), "5A");
    EXPECT_EQ(rig.screen().utf8At(22, 11, 57), "　  　  　　　　　　　　　　　　　　　　　　　　     　　");
}

TEST(WriteBack, unchangedSectorGoesBackByteForByte) {
    ViewerRig rig(std::string(startAt1_0_1) + "M\x1bY");
    // Raw values 00 to FF are used here so that each possible disk byte makes the trip through the
    // viewer and back.
    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    rig.disk.sector(1, 0, 1).data = all;
    EXPECT_EQ(rig.run(), 0);
    ASSERT_EQ(rig.disk.countOperation(biosOperation::writeData), 1);
    for (const MemoryDisk::Call& call : rig.disk.calls()) {
        // The low four bits of the command tell the operation, 5 for a write and 6 for a read. The
        // count asserted above keeps this loop from passing without a write to look at.
        if ((call.registers.command & 0x0F) == 0x05) {
            EXPECT_EQ(call.written, all);
            EXPECT_EQ(call.registers.command, 0x55);
        }
    }
    EXPECT_EQ(rig.viewer.state.requestCommand, 0x56);
}

TEST(WriteBack, theFmTrackTakesOnly128Bytes) {
    // The entry keys choose 0/0/5. In modify mode the left key wraps from byte 0 to byte 255,
    // beyond the 128 bytes of this sector, so the 77 typed there is an edit that the write must
    // not carry to the disk.
    ViewerRig rig(std::string("\r0\r\r5\r") + "M" + "\x08" + "77\r" + "\r" + "\x1bY");
    rig.disk.sector(0, 0, 5).data = countingSector(128);
    EXPECT_EQ(rig.run(), 0);
    for (const MemoryDisk::Call& call : rig.disk.calls()) {
        if ((call.registers.command & 0x0F) == 0x05) {
            EXPECT_EQ(call.registers.command, 0x15);
            EXPECT_EQ(call.registers.length, 128);
            EXPECT_EQ(call.written.size(), 128u);
        }
    }
    EXPECT_EQ(rig.disk.sector(0, 0, 5).data, countingSector(128));
    // The views were rebuilt from all 256 bytes of the buffer: byte 255 shows the edit until the next read.
    EXPECT_EQ(rig.screen().utf8At(19, 52, 2), "77");
}

TEST(WriteBack, aProtectedDiskEndsTheRunWithItsMessage) {
    // The final k is the key the error message waits for: four RETURNs, M, 1, 2, RETURN, ESC, Y
    // and k make the 11 keys counted below.
    ViewerRig rig(std::string(startAt1_0_1) + "M" + "12\r" + "\x1bY" + "k");
    rig.disk.setWriteProtected(true);
    const std::vector<std::uint8_t> before = rig.disk.sector(1, 0, 1).data;
    EXPECT_EQ(rig.run(), 1);
    EXPECT_EQ(rig.screen().utf8At(21, 11, 31), "Write Protecqrt信号がＯＮです。");
    EXPECT_EQ(rig.screen().utf8At(23, 51, 4), "7000");
    EXPECT_EQ(rig.disk.sector(1, 0, 1).data, before);
    EXPECT_EQ(rig.keys.installed, rig.keys.userTable);
    EXPECT_EQ(rig.console.keysRead(), 11u);
}

TEST(WriteBack, aCrcErrorOnWriteIsReportedReReadAndTheRunGoesOn) {
    // The ID field of this sector is damaged: reading and writing both answer 0xA0.
    ViewerRig rig(std::string(startAt1_0_1) + "M" + "\x1bY");
    rig.disk.sector(1, 0, 1).status = 0xA0;
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.disk.countOperation(biosOperation::writeData), 1);
    // Each of the two reads and the write: one reset, one diagnostic re-read.
    EXPECT_EQ(rig.disk.countOperation(biosOperation::initialize), 3);
    EXPECT_EQ(rig.disk.countOperation(biosOperation::readDiagnostic), 3);
    // The disk answers with one byte, A0; the viewer keeps it as the high byte of a four-digit
    // status, shown as A000.
    EXPECT_EQ(rig.viewer.state.lastStatus, 0xA000);
    EXPECT_EQ(rig.viewer.state.requestCommand, 0x56);
    EXPECT_EQ(rig.screen().utf8At(23, 51, 4), "A000");
    EXPECT_EQ(rig.screen().attributeAt(24, 1), (VirtualScreen::Attribute{6, true}));
    EXPECT_EQ(rig.screen().attributeAt(4, 1), VirtualScreen::Attribute{});
}

/*
 * Drives the whole viewer through scripted keystrokes and compares what it leaves on a virtual
 * screen, a fake disk and a fake key table. A ViewerRig takes the key string, run() plays it until
 * the viewer leaves or the keys run out, and the expectations then read the rig's doubles. State
 * that must differ from the default, such as sector bytes or the title notice, has to be set
 * between building the rig and calling run(). The first test needs no rig and checks argument
 * parsing alone.
 */
#include <gtest/gtest.h>

#include "app/main_loop.h"
#include "console/key_setup.h"
#include "doubles/sjis.h"
#include "doubles/viewer_rig.h"
#include "screen/frame.h"

TEST(CommandLine, onlyAFirstWordStartingWithNAsksForPrinterSetUp) {
    struct Case {
        std::vector<std::string> arguments;
        int want;
    };
    // {"x", "n"} gives 0 because a later word doesn't count, and {"-n"} gives 0 because the letter
    // must come first, with no switch character before it.
    const Case cases[] = {
        {{}, 0},           {{"n"}, 1},       {{"N"}, 1},   {{"nonsense"}, 1}, {{"-n"}, 0},
        {{"/n"}, 0},       {{"x", "n"}, 0}, {{""}, 0},    {{"Nx", "y"}, 1},  {{"m"}, 0},
    };
    for (const Case& c : cases) {
        ViewerState state;
        applyCommandLine(state, c.arguments);
        EXPECT_EQ(state.printerSetup, c.want) << (c.arguments.empty() ? "(none)" : c.arguments[0]);
    }
}

TEST(StartUp, installsInsAsNothingAndDelAsBsAndPutsTheUsersKeysBack) {
    ViewerRig rig("\r\r\r\r");
    EXPECT_EQ(rig.run(), 0);
    // Two installs are expected: the table used while running, then the user's own table put back
    // on exit.
    ASSERT_EQ(rig.keys.history.size(), 2u);
    const KeyDefinitionTable& running = rig.keys.history[0];
    // A key's definition takes six slots, so the unused ones must be zero too; DEL carries 0x08 in
    // its first slot and zeros in the other five.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(running[keySlot::ins + i], 0) << i;
    EXPECT_EQ(running[keySlot::del], 0x08);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(running[keySlot::del + i], 0) << i;
    // Everything else is left as the user had it.
    for (std::size_t i = 0; i < running.size(); ++i) {
        // Skips the span from the first INS slot to the last DEL slot as one block, so a slot
        // lying between the two definitions would go unchecked.
        if (i >= keySlot::ins && i < keySlot::del + 6) continue;
        EXPECT_EQ(running[i], rig.keys.userTable[i]) << i;
    }
    EXPECT_EQ(rig.keys.installed, rig.keys.userTable);
}

TEST(StartUp, clearsDrawsTheFrameAndShowsTheFirstStatusLine) {
    ViewerRig rig("\x1b");
    EXPECT_EQ(rig.run(), 0);
    const std::string& out = rig.console.output();
    EXPECT_EQ(out.substr(0, 4), "\x1b[2J");
    // Eleven bytes are six for the cursor move and five for the colour, directly after the
    // four-byte clear.
    EXPECT_EQ(out.substr(4, 11), "\x1b[1;1H\x1b[46m");
    const VirtualScreen& screen = rig.screen();
    EXPECT_EQ(screen.utf8At(1, 1, 32), " 【 ＺＥＶ N5200用FDﾀﾞﾝﾌﾟﾂｰﾙ 】 ");
    EXPECT_EQ(screen.utf8At(1, 60, 21), "     ESC:終了        ");
    EXPECT_EQ(screen.rowText(24),
              " ↑↓:ｾｸﾀ ←→ｼﾘﾝﾀﾞ 0/1:ﾍｯﾄﾞ X:ｺｰﾄﾞ変 P:印刷 M:修正 Y:記憶 J:複写  SPACE:ﾊﾟﾗﾒﾀ  ");
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(screen.attributeAt(1, column), (VirtualScreen::Attribute{6, true})) << column;
        EXPECT_EQ(screen.attributeAt(24, column), (VirtualScreen::Attribute{6, true})) << column;
    }
    EXPECT_EQ(screen.utf8At(23, 1, 75),
              " FDno:0  Cilinder:01   Head:0   Sector:01  Status:0000  Code:N52JIS  [カラ]");
    // ESC in FDno: no sector read, nothing after the field.
    EXPECT_TRUE(rig.disk.calls().empty());
    EXPECT_FALSE(screen.rowTouched(25));
    EXPECT_FALSE(screen.rowTouched(4));
}

TEST(StartUp, theTitleRowShowsTheNoticeTheHostSetFittedToItsColumns) {
    struct Case {
        const char* name;
        std::string notice;  // UTF-8, set as Shift-JIS
        std::string shown;   // columns 33-59 of row 1
    };
    const Case cases[] = {
        {"none set", "", "n52fd: disk images on Linux"},
        {"27 columns", "fd0: walk.d88  D88  2HD  rw", "fd0: walk.d88  D88  2HD  rw"},
        {"shorter, padded", "fd0: a.imd", "fd0: a.imd                 "},
        {"longer, cut", "fd0: a-very-long-image-name.d88", "fd0: a-very-long-image-name"},
        {"kanji and katakana", "fd0: 日本語ﾃﾞｨｽｸ.d88", "fd0: 日本語ﾃﾞｨｽｸ.d88       "},
        {"a pair across the end left out", "fd0: abcdefghijklmnopqrstu漢", "fd0: abcdefghijklmnopqrstu "},
    };
    for (const Case& c : cases) {
        ViewerRig rig("\x1b");
        // The "none set" case leaves the state alone, so its expected text is the built-in default
        // rather than an empty notice.
        if (c.name != std::string("none set")) setTitleNotice(rig.viewer.state, sjis(c.notice));
        EXPECT_EQ(rig.run(), 0) << c.name;
        const VirtualScreen& screen = rig.screen();
        // The notice owns 27 columns, 33 to 59. In the last case "fd0: " and 21 letters fill 26,
        // so the two-column kanji can't fit and column 59 stays blank.
        EXPECT_EQ(screen.utf8At(1, 33, 27), c.shown) << c.name;
        // The rest of the title row stays where it was.
        EXPECT_EQ(screen.utf8At(1, 1, 32), " 【 ＺＥＶ N5200用FDﾀﾞﾝﾌﾟﾂｰﾙ 】 ") << c.name;
        EXPECT_EQ(screen.utf8At(1, 60, 21), "     ESC:終了        ") << c.name;
        for (int column = 33; column <= 59; ++column)
            EXPECT_EQ(screen.attributeAt(1, column), (VirtualScreen::Attribute{6, true})) << c.name << column;
    }
}

TEST(ReadDisplayCycle, showsTheSectorAndClearsTheSecondHalfOfAnFmSector) {
    // The keys accept the drive, type cylinder 0, then accept head 0 and sector 1, which selects
    // sector(0, 0, 1).
    ViewerRig rig("\r0\r\r\r");
    rig.disk.sector(0, 0, 1).data.assign(128, 0xC1);
    // Filling the buffer with 0xFF first makes any byte the read fails to clear show up.
    rig.viewer.views.sectorBuffer.fill(0xFF);
    EXPECT_EQ(rig.run(), 0);
    for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(rig.viewer.views.sectorBuffer[i], 0xC1);
    for (std::size_t i = 128; i < 258; ++i) ASSERT_EQ(rig.viewer.views.sectorBuffer[i], 0x00) << i;
    // At 16 bytes a row from row 4, 128 bytes end on row 11, so row 12 is the first cleared one.
    // The buffer keeps 0xC1 while the dump shows 41, so conversion happens on display.
    EXPECT_EQ(rig.screen().utf8At(11, 1, 79),
              "0007: 41 41 41 41 41 41 41 41-41 41 41 41 41 41 41 41 :AAAAAAAAAAAAAAAA        ");
    EXPECT_EQ(rig.screen().utf8At(12, 1, 79),
              "0008: 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00 :................        ");
}

TEST(ReadDisplayCycle, flushesOncePerKeyWait) {
    ViewerRig rig("\r\r\r\r\x0a\x0a\x0a");
    EXPECT_EQ(rig.run(), 0);
    // Every key read, and the one that found the input gone, was preceded by one flush; and the end.
    EXPECT_EQ(rig.console.flushes(), 8 + 1);
}

TEST(ReadDisplayCycle, endOfInputEndsTheRunWithNothingWritten) {
    // The strings stop at different depths: inside the parameter fields, at the command wait, and
    // partway through M, J and Y sequences.
    for (const char* keys : {"", "\r", "\r\r\r", "\r\r\r\r", "\r\r\r\rM12", "\r\r\r\rJ", "\r\r\r\rY\x0aJY"}) {
        SCOPED_TRACE(keys);
        ViewerRig rig(keys);
        EXPECT_EQ(rig.run(), 0);
        // Both write operations are summed so that a write with a deleted-data mark can't slip
        // through.
        EXPECT_EQ(rig.disk.countOperation(biosOperation::writeData) + rig.disk.countOperation(biosOperation::writeDeletedData), 0);
        EXPECT_EQ(rig.keys.installed, rig.keys.userTable);
    }
}

TEST(ReadDisplayCycle, theDumpFollowsTheCodeMode) {
    ViewerRig rig("\r\r\r\rXX");
    // 0x70 0x30 in N52JIS is a kanji pair: JIS 3130, Shift_JIS 894F.
    rig.disk.sector(1, 0, 1).data.assign(256, 0x00);
    rig.disk.sector(1, 0, 1).data[0] = 0x75;
    rig.disk.sector(1, 0, 1).data[1] = 0xF0;
    std::vector<std::string> hex;
    rig.console.onBeforeKey([&](std::size_t read) {
        // Four keys get past the parameter fields, so samples are taken at counts 4, 5 and 6:
        // before the first X, after it, and after the second. Columns 7 to 11 hold the first two
        // hex bytes, and column 56 starts the text.
        if (read >= 4) hex.push_back(rig.screen().utf8At(4, 7, 5) + "|" + rig.screen().utf8At(4, 56, 2));
    });
    EXPECT_EQ(rig.run(), 0);
    ASSERT_EQ(hex.size(), 3u);
    EXPECT_EQ(hex[0], "70 30|碓");  // N52JIS
    EXPECT_EQ(hex[1], "89 4F|碓");  // Shift-JIS
    EXPECT_EQ(hex[2], "31 30|碓");  // JIS
    EXPECT_EQ(rig.screen().utf8At(23, 57, 11), "Code:ＪＩＳ");
}

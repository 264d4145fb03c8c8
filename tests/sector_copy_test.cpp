/*
 * Drives the viewer inside the test process with a scripted key string, then inspects disk, state
 * and screen. Y on a displayed sector stores it in the memory, and J requests a copy that is
 * offered after each display until it is accepted or a new store ends it. Acceptance leads to a
 * write prompt, then to one about discarding the memory. Disk contents must be set before run,
 * which plays the keys.
 */
#include <gtest/gtest.h>

#include "doubles/sjis.h"
#include "doubles/viewer_rig.h"
#include "view/code_tables.h"

namespace {

// Values wrap at 256, so filled(256, 0x80) runs from 0x80 to 0xFF and then from 0x00 to 0x7F.
std::vector<std::uint8_t> filled(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(first + i);
    return data;
}

int writes(const ViewerRig& rig) { return rig.disk.countOperation(biosOperation::writeData) + rig.disk.countOperation(biosOperation::writeDeletedData); }

}  // namespace

TEST(SectorCopy, copiesTheStoredSectorsRawBytesOntoAnother) {
    // Store 1/0/1, step to 1/0/2, J: copy Y, write Y, keep the memory N.
    ViewerRig rig("\r\r\r\r" "Y" "\x0a" "J" "Y" "Y" "N");
    // This fill holds each byte value once, so an exact copy shows that converting to JIS8 for the
    // memory and back loses nothing.
    rig.disk.sector(1, 0, 1).data = filled(256, 0x00);
    rig.disk.sector(1, 0, 2).data = filled(256, 0x80);
    bool asked = false;
    rig.console.onBeforeKey([&](std::size_t read) {
        // Seven keys are the four returns, Y, line feed and J, so the copy prompt is up. The asked
        // flag proves that these checks ran.
        if (read != 7) return;
        asked = true;
        EXPECT_EQ(rig.screen().utf8At(24, 1, 79),
                  " 【セクタコピー】 記憶中のｾｸﾀをこのｾｸﾀに複写します（Ｙ／Ｎ）                   ");
        EXPECT_EQ(rig.screen().attributeAt(24, 1), (VirtualScreen::Attribute{3, true}));
        EXPECT_EQ(rig.screen().utf8At(23, 70, 6), "[記憶]");
    });
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(asked);
    EXPECT_EQ(rig.disk.sector(1, 0, 2).data, filled(256, 0x00));
    EXPECT_EQ(rig.disk.sector(1, 0, 1).data, filled(256, 0x00));
    EXPECT_EQ(rig.viewer.state.copyRequested, 0);
    EXPECT_EQ(rig.viewer.state.memoryState, 1);
    EXPECT_EQ(rig.screen().attributeAt(24, 1), (VirtualScreen::Attribute{6, true}));
    EXPECT_EQ(rig.screen().utf8At(24, 1, 9), " ↑↓:ｾｸﾀ");
}

TEST(SectorCopy, anEmptyMemoryWritesZeros) {
    ViewerRig rig("\r\r\r\r" "J" "y" "y" "\r");
    rig.disk.sector(1, 0, 1).data = filled(256, 0x10);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.disk.sector(1, 0, 1).data, std::vector<std::uint8_t>(256, 0x00));
    EXPECT_EQ(rig.viewer.state.memoryState, 0);
}

TEST(SectorCopy, decliningKeepsOfferingAfterEveryDisplayUntilAccepted) {
    // N at the copy prompt, N at the discard prompt, twice; then accepted and written.
    ViewerRig rig("\r\r\r\r" "Y" "J" "N" "N" "\x0a" "\x1b" "n" "\x0a" "Y" "Y" "N" "\x0a");
    rig.disk.sector(1, 0, 1).data = filled(256, 0x40);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(writes(rig), 1);
    // Sector 1 holds 0x40, 0x41, 0x42 and so on, which tells the copy in sector 3 from the
    // constant 0x40 in sector 4. At sector 2 the escape counted as a no to the copy, not as the
    // end of the run.
    EXPECT_EQ(rig.disk.sector(1, 0, 3).data, filled(256, 0x40));
    EXPECT_EQ(rig.disk.sector(1, 0, 4).data, std::vector<std::uint8_t>(256, 0x40));
    EXPECT_EQ(rig.viewer.state.copyRequested, 0);
    // Three discard prompts, each with its bell.
    EXPECT_EQ(rig.screen().bells(), 3);
    EXPECT_EQ(rig.console.keysRead(), 16u);
}

TEST(SectorCopy, storingAgainEndsAPendingCopy) {
    ViewerRig rig("\r\r\r\r" "J" "N" "N" "Y" "\x0a");
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.viewer.state.copyRequested, 0);
    EXPECT_EQ(rig.screen().bells(), 1);  // only the one offer before the store
    EXPECT_EQ(rig.console.keysRead(), 9u);
}

TEST(SectorCopy, returnIsNoAtTheCopyPromptAndYesAtTheDiscardPrompt) {
    ViewerRig rig("\r\r\r\r" "Y" "J" "\r" "\r");
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(writes(rig), 0);
    EXPECT_EQ(rig.viewer.state.memoryState, 0);
    // Discarding empties the memory but leaves the request pending.
    EXPECT_EQ(rig.viewer.state.copyRequested, 1);
    EXPECT_EQ(rig.screen().utf8At(23, 70, 6), "[カラ]");
    for (std::uint8_t b : rig.viewer.memory.memoryBuffer) ASSERT_EQ(b, 0);
}

TEST(SectorCopy, acceptedCopyWithWriteDeclinedEndsTheRequestAndLeavesTheDisk) {
    ViewerRig rig("\r\r\r\r" "Y" "\x0a" "J" "Y" "N" "N" "Y");
    rig.disk.sector(1, 0, 1).data = filled(256, 0x20);
    rig.disk.sector(1, 0, 2).data = filled(256, 0x90);
    bool checked = false;
    rig.console.onBeforeKey([&](std::size_t read) {
        if (read != 10) return;
        checked = true;
        // n52View holds the copy, the dump still the sector's own bytes.
        EXPECT_EQ(rig.viewer.views.n52View[0], ebcdikToJis8[0x20]);
        EXPECT_EQ(rig.viewer.views.sectorBuffer[0], 0x90);
    });
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(writes(rig), 0);
    EXPECT_EQ(rig.disk.sector(1, 0, 2).data, filled(256, 0x90));
    EXPECT_EQ(rig.viewer.state.copyRequested, 0);
    // Y right after: the unwritten copy is what gets stored.
    EXPECT_EQ(rig.viewer.memory.memoryBuffer[0], ebcdikToJis8[0x20]);
}

TEST(SectorCopy, modifyModeRunsBeforeTheCopyInOneCycle) {
    ViewerRig rig("\r\r\r\r" "J" "N" "N" "M" "\x1b" "N" "N" "N");
    std::vector<std::string> row24;
    // The index in row24 equals the number of keys read: entry 8 follows M, entry 9 follows the
    // escape, and entry 10 follows the N that declines the write.
    rig.console.onBeforeKey([&](std::size_t) { row24.push_back(rig.screen().utf8At(24, 2, 8)); });
    EXPECT_EQ(rig.run(), 0);
    ASSERT_GE(row24.size(), 11u);
    EXPECT_EQ(row24[8], "【修正モ");   // modify mode first
    EXPECT_EQ(row24[10], "【セクタ");  // then the copy prompt
}

TEST(SectorCopy, aFmSectorStoredBringsZerosInItsSecondHalf) {
    ViewerRig rig("\r0\r\r\r" "Y" "\x0c" "J" "Y" "Y" "N");
    rig.disk.sector(0, 0, 1).data = filled(128, 0x01);
    rig.disk.sector(1, 0, 1).data = filled(256, 0x80);
    EXPECT_EQ(rig.run(), 0);
    std::vector<std::uint8_t> want = filled(128, 0x01);
    // The target's second half held 0x00 to 0x7F before, so zeros there show that it was
    // overwritten and not left alone.
    want.resize(256, 0x00);
    EXPECT_EQ(rig.disk.sector(1, 0, 1).data, want);
}

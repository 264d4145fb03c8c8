/*
 * Runs the whole viewer on scripted keys against a scratch copy of the demo disk and then inspects
 * the image file byte by byte. Each test passes a key string to run(), finds the sector with
 * d88SectorData() and compares the file with the bytes SetUp() kept. A second run() in a test
 * shares nothing with the first but the file, so it sees what the first one wrote. Besides
 * checking that the right bytes changed, the tests check that nothing else did.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/main_loop.h"
#include "app/viewer.h"
#include "demo_disk_layout.h"
#include "doubles/captured_printer.h"
#include "doubles/memory_function_keys.h"
#include "doubles/process_runner.h"
#include "doubles/scratch_files.h"
#include "doubles/test_console.h"
#include "host/images/image_disk_bios.h"
#include "host/images/open_image.h"
#include "view/code_tables.h"

namespace {

// The viewer on a copy of the demo disk through the real image layer; every
// check reads the file back from disk.
class ImageEditing : public ::testing::Test {
protected:
    void SetUp() override {
        image = scratch.file("disk.d88");
        writeFileBytes(image, readFileBytes<std::string>(N52FD_DEMO_DISK));
        original = readFileBytes<std::string>(image);
        ASSERT_EQ(original.size(), 1086448u);
    }
    int run(const std::string& keys, bool writeProtect = false) {
        TestConsole console(keys);
        ImageDiskBios disk;
        OpenOptions options;
        options.writeProtect = writeProtect;
        disk.insert(0, openDriveImage(image, options));
        CapturedPrinter printer;
        MemoryFunctionKeys functionKeys;
        Viewer viewer(console, disk, printer, functionKeys);
        const int status = runViewer(viewer);
        // The console goes away when this function returns, so its final screen is kept here for
        // the tests to read.
        lastScreen = console.screen();
        return status;
    }
    std::uint8_t fileByte(std::size_t at) const { return static_cast<std::uint8_t>(readFileBytes<std::string>(image)[at]); }
    // Every byte of the file but those in [from, from + count) and the header bytes listed.
    void expectOnlyChanged(std::size_t from, std::size_t count, std::initializer_list<std::size_t> alsoAllowed = {}) {
        // The range is half open and counted from the start of the file. Equal sizes are asserted
        // first because the loop indexes both strings by the same position. The first stray change
        // ends the loop, so one misplaced sector does not give hundreds of failures.
        const std::string after = readFileBytes<std::string>(image);
        ASSERT_EQ(after.size(), original.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i >= from && i < from + count) continue;
            if (std::find(alsoAllowed.begin(), alsoAllowed.end(), i) != alsoAllowed.end()) continue;
            if (after[i] != original[i]) {
                ADD_FAILURE() << "byte " << i << " of the file changed";
                return;
            }
        }
    }

    TemporaryFolder scratch;
    std::string image;
    std::string original;
    VirtualScreen lastScreen;
};

// Offsets in a D88 sector header.
constexpr std::size_t deletedFlag = 7;
// Both offsets count from the start of the 16-byte header that stands directly before the sector's
// data. With the data at position at, the deleted mark is at - 16 + 7 and the status at - 16 + 8.
constexpr std::size_t statusByte = 8;

}  // namespace

TEST_F(ImageEditing, yWritesExactlyTheEditedBytesAsEbcdik) {
    EXPECT_EQ(run("\r\r\r\r" "M" "C1\r" "\x0a" "7A\r" "\x1b" "Y"), 0);
    const std::size_t at = d88SectorData(1, 0, 1);
    EXPECT_EQ(fileByte(at), jis8ToEbcdik[0xC1]);
    // Byte 17 is one on from byte 0, where the first entry was made, and one row of 16 down.
    // Values are typed as JIS8 codes and reach the file through the table, so the file does not
    // hold 0x7A as such.
    EXPECT_EQ(fileByte(at + 17), jis8ToEbcdik[0x7A]);
    expectOnlyChanged(at, 256);
    EXPECT_EQ(readFileBytes<std::string>(image).compare(at + 1, 16, original, at + 1, 16), 0);
    EXPECT_EQ(readFileBytes<std::string>(image + ".orig"), original);
}

TEST_F(ImageEditing, xSetsTheDeletedMarkThatTheNextReadShows) {
    // The last two keys leave the sector and come back, so the status on the screen comes from a
    // new read and not from the write.
    EXPECT_EQ(run("\r\r\r5\r" "M" "00\r" "\x1b" "X" "\x0b\x0a"), 0);
    const std::size_t at = d88SectorData(1, 0, 5);
    EXPECT_EQ(fileByte(at - 16 + deletedFlag), 0x10);
    EXPECT_EQ(fileByte(at - 16 + statusByte), 0x10);
    EXPECT_EQ(fileByte(at), jis8ToEbcdik[0x00]);
    expectOnlyChanged(at, 256, {at - 16 + deletedFlag, at - 16 + statusByte});
    EXPECT_EQ(lastScreen.utf8At(23, 40, 15), "05  Status:1000");
    // A Y over it takes the mark away again.
    EXPECT_EQ(run("\r\r\r5\r" "M" "\x1b" "Y"), 0);
    EXPECT_EQ(fileByte(at - 16 + deletedFlag), 0x00);
    EXPECT_EQ(fileByte(at - 16 + statusByte), 0x00);
}

TEST_F(ImageEditing, nLeavesTheFileByteIdentical) {
    // Gives up an edit with N, then starts a copy and answers n at the end. The backup file
    // appears once something is written, so its absence shows that neither path got as far as a
    // write.
    EXPECT_EQ(run("\r\r\r\r" "M" "FF\rFF\r" "\x1b" "N" "Y\x0a" "J" "Y" "n" "N"), 0);
    EXPECT_EQ(readFileBytes<std::string>(image), original);
    EXPECT_FALSE(fileExists(image + ".orig"));
}

TEST_F(ImageEditing, theFmSectorTakesOnly128Bytes) {
    // Byte 0 and byte 200 edited; only the first reaches the disk.
    EXPECT_EQ(run("\r0\r\r1\r" "M" "11\r" "\x08\x0b\x0b\x0b\x0b\x0b\x0b\x0b" "22\r" "\x1b" "Y"), 0);
    const std::size_t at = d88SectorData(0, 0, 1);
    EXPECT_EQ(fileByte(at), jis8ToEbcdik[0x11]);
    // The bound of 128 is the point of the test. In the file the next sector's 16-byte header
    // follows directly, so writing the full 256 bytes would overwrite that header and 112 bytes of
    // the next sector's data.
    expectOnlyChanged(at, 128);
}

TEST_F(ImageEditing, aCopyLandsAsTheStoredRawBytes) {
    // Store 1/0/1, go to 5/1/9, copy and write, keep the memory.
    EXPECT_EQ(run("\r\r\r\r" "Y" " 5\r1\r9\r" "J" "Y" "Y" "N"), 0);
    const std::size_t from = d88SectorData(1, 0, 1);
    const std::size_t to = d88SectorData(5, 1, 9);
    // Compares raw file bytes on both sides, with no code table between them: a copy must not pass
    // through the character conversion that typed edits do.
    EXPECT_EQ(readFileBytes<std::string>(image).substr(to, 256), original.substr(from, 256));
    expectOnlyChanged(to, 256);
}

TEST_F(ImageEditing, aCopyOntoTheFmTrackWritesItsFirstHalf) {
    EXPECT_EQ(run("\r\r\r\r" "Y" " 0\r0\r2\r" "J" "Y" "Y" "\r"), 0);
    const std::size_t from = d88SectorData(1, 0, 1);
    const std::size_t to = d88SectorData(0, 0, 2);
    // The source holds 256 bytes and the target sector 128, so only the first 128 are expected to
    // arrive.
    EXPECT_EQ(readFileBytes<std::string>(image).substr(to, 128), original.substr(from, 128));
    expectOnlyChanged(to, 128);
}

TEST_F(ImageEditing, writingACrcSectorMakesItGood) {
    const std::size_t at = d88SectorData(1, 0, 3);
    // Makes sure the demo disk really has a bad sector here; without it the status of zero below
    // would prove nothing.
    ASSERT_EQ(static_cast<std::uint8_t>(original[at - 16 + statusByte]), 0xB0);
    EXPECT_EQ(run("\r\r\r3\r" "M" "\x1b" "Y" "\x0b\x0a"), 0);
    EXPECT_EQ(fileByte(at - 16 + statusByte), 0x00);
    // No byte was edited, so the write puts back the data that was read with the error. Only the
    // status in the header changes.
    EXPECT_EQ(readFileBytes<std::string>(image).substr(at, 256), original.substr(at, 256));
    EXPECT_EQ(lastScreen.utf8At(23, 51, 4), "0000");
}

TEST_F(ImageEditing, aProtectedImageEndsTheRunAndStaysAsItWas) {
    EXPECT_EQ(run("\r\r\r\r" "M" "12\r" "\x1b" "Y" "k", true), 1);
    EXPECT_EQ(lastScreen.utf8At(21, 11, 31), "Write Protecqrt信号がＯＮです。");
    EXPECT_EQ(readFileBytes<std::string>(image), original);
    // The refusal has to come before the backup is made, otherwise a protected image would still
    // gain a file beside it.
    EXPECT_FALSE(fileExists(image + ".orig"));
}

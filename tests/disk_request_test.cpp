/*
 * Checks how readSector turns register-style arguments into a single BIOS call, and how the result
 * comes back. The parameterized test compares the recorded call field by field, for track 0/0 with
 * its 128-byte sectors and for other tracks with 256. The plain tests cover the untouched rest of
 * the buffer, the status word and the reset.
 */
#include <gtest/gtest.h>

#include "disk/disk_request.h"
#include "doubles/memory_disk.h"

namespace {

struct RequestCase {
    std::uint8_t command;
    int drive, cylinder, head;
    // On cylinder 0, head 0 the command loses bit 0x40 (0x56 becomes 0x16) and the size code is 0;
    // elsewhere the command stays and the code is 1.
    std::uint8_t wantAh, wantUnit, wantN;
    std::uint16_t wantLength;
};

class TrackFormat : public ::testing::TestWithParam<RequestCase> {};

}  // namespace

TEST_P(TrackFormat, shapesEveryRequest) {
    const RequestCase& c = GetParam();
    MemoryDisk disk;
    std::uint8_t buffer[258];
    // Command and drive share one word, head and sector another: 0x56 on drive 3 is 0x5603, head 1
    // with sector 5 is 0x0105.
    readSector(disk, static_cast<std::uint16_t>(c.command << 8 | c.drive), buffer, static_cast<std::uint16_t>(c.cylinder),
               static_cast<std::uint16_t>(c.head << 8 | 5));
    // Stops the test here if no call was recorded, since the next line takes the first one.
    ASSERT_EQ(disk.calls().size(), 1u);
    const BiosCall& call = disk.calls()[0].registers;
    EXPECT_EQ(call.command, c.wantAh);
    EXPECT_EQ(call.unit, c.wantUnit);
    EXPECT_EQ(call.sizeCode, c.wantN);
    EXPECT_EQ(call.length, c.wantLength);
    EXPECT_EQ(call.cylinder, c.cylinder & 0xFF);
    EXPECT_EQ(call.head, c.head);
    EXPECT_EQ(call.sector, 5);
    EXPECT_EQ(call.buffer, buffer);
}

INSTANTIATE_TEST_SUITE_P(Requests, TrackFormat, ::testing::Values(
    RequestCase{0x56, 0, 0, 0, 0x16, 0x90, 0, 128},
    RequestCase{0x56, 0, 0, 1, 0x56, 0x90, 1, 256},
    RequestCase{0x56, 3, 40, 1, 0x56, 0x93, 1, 256},
    RequestCase{0x59, 0, 0, 0, 0x19, 0x90, 0, 128},
    RequestCase{0x55, 0, 0, 0, 0x15, 0x90, 0, 128},
    RequestCase{0x52, 2, 0, 0, 0x12, 0x92, 0, 128},
    RequestCase{0x55, 1, 76, 0, 0x55, 0x91, 1, 256},
    // Only the low byte of the cylinder reaches the BIOS: 256 is cylinder 0.
    RequestCase{0x56, 0, 256, 0, 0x16, 0x90, 0, 128}));

TEST(DiskRequest, aShortSectorLeavesTheRestOfTheBuffer) {
    MemoryDisk disk;
    disk.sector(0, 0, 5).data.assign(128, 0xC1);
    std::uint8_t buffer[258];
    // The 0xEE filler shows which bytes the read left alone: 128 arrive, so byte 128 is the first
    // to keep it.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    const BiosStatus status = readSector(disk, 0x5600, buffer, 0, 0x0005);
    EXPECT_EQ(status, 0x0000);
    EXPECT_EQ(buffer[0], 0xC1);
    EXPECT_EQ(buffer[127], 0xC1);
    EXPECT_EQ(buffer[128], 0xEE);
    EXPECT_EQ(buffer[255], 0xEE);
}

TEST(DiskRequest, resultCodeArrivesInTheHighByteAfterOneAttempt) {
    MemoryDisk disk;
    std::uint8_t buffer[258] = {};
    EXPECT_EQ(readSector(disk, 0x5602, buffer, 3, 0x0001), 0x6000);  // drive 2 holds no disk
    // A failed read is not repeated.
    EXPECT_EQ(disk.calls().size(), 1u);
    disk.sector(3, 0, 1).deleted = true;
    EXPECT_EQ(readSector(disk, 0x5600, buffer, 3, 0x0001), 0x1000);
    EXPECT_TRUE(isGoodStatus(0x1000));
    EXPECT_TRUE(isGoodStatus(0x0000));
    EXPECT_FALSE(isGoodStatus(0xB000));
}

TEST(DiskRequest, resetAlwaysGoesToUnitZero) {
    MemoryDisk disk;
    resetDrives(disk);
    ASSERT_EQ(disk.calls().size(), 1u);
    EXPECT_EQ(disk.calls()[0].registers.command, 0x03);
    EXPECT_EQ(disk.calls()[0].registers.unit, 0x90);
}

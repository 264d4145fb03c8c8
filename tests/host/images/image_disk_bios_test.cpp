/*
 * Sends read, write and initialize requests to ImageDiskBios over D88 files and checks that it
 * answers as a disk drive would. An image starts as a DiskModel, gets its marks and faults, and is
 * encoded to a temporary file that is opened into a drive. A request made by biosCall gives a
 * result byte, may move bytes through a buffer and may change the file, and the tests check these
 * against tables and patternByte. The write table reopens the file before reading back, so that
 * answer comes from disk.
 */
#include "host/images/image_disk_bios.h"

#include "doubles/bios_calls.h"
#include "host/formats/d88_image.h"
#include "host/images/drive_image.h"
#include "host/image_fixtures.h"
#include "host/images/open_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Bit 0x40 asks for MFM: 0x56 and 0x16 are the same read in MFM and FM, as 0x55 and 0x15 are the
// same write. A request in the wrong density gets 0xE0.
constexpr std::uint8_t readMfm = 0x56;       // MF SK READ DATA
constexpr std::uint8_t readFm = 0x16;        // SK READ DATA
constexpr std::uint8_t diagnosticMfm = 0x52;
constexpr std::uint8_t writeMfm = 0x55;
constexpr std::uint8_t writeFm = 0x15;
constexpr std::uint8_t writeDeletedMfm = 0x59;
constexpr std::uint8_t untouched = 0xEE;

// Cylinders 0-2 formatted; on cylinder 1 head 0 the sectors that carry
// marks and faults; cylinder 2 head 1 unformatted.
std::vector<std::uint8_t> requestTableImage() {
    DiskModel disk = smallN5200Disk(3);
    disk.sector(1, 0, 3)->deleted = true;
    disk.sector(1, 0, 4)->status = 0xB0;
    disk.sector(1, 0, 5)->status = 0xA0;
    disk.sector(1, 0, 6)->deleted = true;
    // The ID names cylinder 9 while the sector lies on cylinder 1, so a request for 1/0/7 finds no
    // matching ID and gets 0xC0.
    disk.sector(1, 0, 7)->cylinder = 9;
    disk.track(2, 1)->sectors.clear();
    std::vector<std::uint8_t> file = encodeD88(disk);
    // Sector 3 is deleted by its flag alone, sector 6 by its status alone.
    file[d88SectorHeader(file, 1, 0, 3) + 8] = 0x00;
    return file;
}

// The command the viewer sends for a track: FM on cylinder 0 head 0.
std::uint8_t readCommandFor(unsigned cylinder, unsigned head) { return cylinder == 0 && head == 0 ? readFm : readMfm; }

// Holds a D88 file in drive 0, reached as unit 0x90. Members are built in the order declared: path
// needs folder, and bios comes last so that it is destroyed before the folder its image file lies
// in.
class ImageRequestRig {
public:
    explicit ImageRequestRig(const std::vector<std::uint8_t>& image) : path(folder.file("disk.d88")) {
        writeFileBytes(path, image);
        bios.insert(0, openDriveImage(path, OpenOptions{}));
    }

    TemporaryFolder folder;
    std::string path;
    ImageDiskBios bios;
};

// One request and its expected outcome. When data moves, wantMoved is the smaller of length and
// the sector's size; when the request is refused it is 0.
struct ReadCase {
    const char* label;
    std::uint8_t command;
    std::uint8_t unit;
    unsigned cylinder, head, sector, sizeCode;
    std::uint16_t length;
    std::uint8_t wantResult;
    std::size_t wantMoved;  // sector bytes expected at the start of the buffer
};

class ImageDiskBiosRead : public ::testing::TestWithParam<ReadCase> {};

// The buffer is twice as long as the longest request, and all of it is checked, so bytes written
// past the expected end show up as well.
TEST_P(ImageDiskBiosRead, answersLikeTheDrive) {
    const ReadCase& c = GetParam();
    ImageRequestRig rig(requestTableImage());
    std::array<std::uint8_t, 512> buffer;
    buffer.fill(untouched);

    EXPECT_EQ(rig.bios.call(biosCall(c.command, c.unit, c.cylinder, c.head, c.sector, c.sizeCode, c.length,
                                    buffer.data())),
              c.wantResult);
    for (std::size_t at = 0; at < buffer.size(); ++at) {
        const std::uint8_t want = at < c.wantMoved ? patternByte(c.cylinder, c.head, c.sector, at) : untouched;
        ASSERT_EQ(buffer[at], want) << "buffer byte " << at;
    }
    // A fault stored on the disk, a missing track or an empty drive is an answer of the drive, so
    // it must not be reported as an error of the host.
    EXPECT_EQ(rig.bios.lastHostError(), "");
}

// A missing or unformatted track or the wrong density gives 0xE0; an ID that differs in cylinder,
// record or size code gives 0xC0; a unit without a disk gives 0x60. With a stored 0xA0 the normal
// read moves nothing, but the diagnostic read moves all 256 bytes. Length 256 on a 128-byte FM
// sector moves 128. 0xD6 is 0x56 with bit 0x80 added and answers the same. Initialize gives 0x00
// even for unit 0x93, which holds no image.
INSTANTIATE_TEST_SUITE_P(
    Requests, ImageDiskBiosRead,
    ::testing::Values(
        ReadCase{"goodMfmSector", readMfm, 0x90, 1, 0, 1, 1, 256, 0x00, 256},
        ReadCase{"secondHead", readMfm, 0x90, 1, 1, 26, 1, 256, 0x00, 256},
        ReadCase{"fmTrackMoves128Bytes", readFm, 0x90, 0, 0, 1, 0, 128, 0x00, 128},
        ReadCase{"fmTrackLongerLengthMovesWhatTheSectorHas", readFm, 0x90, 0, 0, 26, 0, 256, 0x00, 128},
        ReadCase{"shortLength", readMfm, 0x90, 1, 0, 2, 1, 100, 0x00, 100},
        ReadCase{"zeroLength", readMfm, 0x90, 1, 0, 2, 1, 0, 0x00, 0},
        ReadCase{"multiTrackBitChangesNothing", 0xD6, 0x90, 1, 1, 1, 1, 256, 0x00, 256},
        ReadCase{"deletedByFlag", readMfm, 0x90, 1, 0, 3, 1, 256, 0x10, 256},
        ReadCase{"deletedByStatus", readMfm, 0x90, 1, 0, 6, 1, 256, 0x10, 256},
        ReadCase{"dataCrcErrorStillTransfers", readMfm, 0x90, 1, 0, 4, 1, 256, 0xB0, 256},
        ReadCase{"idCrcErrorTransfersNothing", readMfm, 0x90, 1, 0, 5, 1, 256, 0xA0, 0},
        ReadCase{"idOfAnotherCylinder", readMfm, 0x90, 1, 0, 7, 1, 256, 0xC0, 0},
        ReadCase{"noSuchRecord", readMfm, 0x90, 1, 0, 27, 1, 256, 0xC0, 0},
        ReadCase{"recordZero", readMfm, 0x90, 1, 0, 0, 1, 256, 0xC0, 0},
        ReadCase{"wrongSizeCode", readMfm, 0x90, 1, 0, 1, 0, 256, 0xC0, 0},
        ReadCase{"fmRequestOnMfmTrack", readFm, 0x90, 1, 0, 1, 1, 256, 0xE0, 0},
        ReadCase{"mfmRequestOnFmTrack", readMfm, 0x90, 0, 0, 1, 0, 128, 0xE0, 0},
        ReadCase{"trackNotInImage", readMfm, 0x90, 40, 0, 1, 1, 256, 0xE0, 0},
        ReadCase{"unformattedTrack", readMfm, 0x90, 2, 1, 1, 1, 256, 0xE0, 0},
        ReadCase{"headBeyondTheDisk", readMfm, 0x90, 1, 2, 1, 1, 256, 0xE0, 0},
        ReadCase{"cylinderBeyondTheTrackTable", readMfm, 0x90, 200, 0, 1, 1, 256, 0xE0, 0},
        ReadCase{"emptyDrive", readMfm, 0x91, 1, 0, 1, 1, 256, 0x60, 0},
        ReadCase{"notAFloppyUnit", readMfm, 0x80, 1, 0, 1, 1, 256, 0x60, 0},
        ReadCase{"driveBeyondTheFourth", readMfm, 0x94, 1, 0, 1, 1, 256, 0x60, 0},
        ReadCase{"diagnosticGood", diagnosticMfm, 0x90, 1, 0, 1, 1, 256, 0x00, 256},
        ReadCase{"diagnosticDeleted", diagnosticMfm, 0x90, 1, 0, 3, 1, 256, 0x10, 256},
        ReadCase{"diagnosticDataCrcError", diagnosticMfm, 0x90, 1, 0, 4, 1, 256, 0xB0, 256},
        ReadCase{"diagnosticIdCrcErrorStillTransfers", diagnosticMfm, 0x90, 1, 0, 5, 1, 256, 0xA0, 256},
        ReadCase{"diagnosticNoSuchRecord", diagnosticMfm, 0x90, 1, 0, 27, 1, 256, 0xC0, 0},
        ReadCase{"diagnosticWrongDensity", 0x12, 0x90, 1, 0, 1, 1, 256, 0xE0, 0},
        ReadCase{"diagnosticUnformattedTrack", diagnosticMfm, 0x90, 2, 1, 1, 1, 256, 0xE0, 0},
        ReadCase{"diagnosticEmptyDrive", diagnosticMfm, 0x92, 1, 0, 1, 1, 256, 0x60, 0},
        ReadCase{"initialize", 0x03, 0x90, 0, 0, 0, 0, 0, 0x00, 0},
        ReadCase{"initializeEmptyDrive", 0x03, 0x93, 0, 0, 0, 0, 0, 0x00, 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.label); });

// When wantWritten is 0 the file must stay as it was and wantMarks is not looked at. The read back
// goes to drive 0 whatever unit was written, so the emptyDrive row still expects 0x00 there.
struct WriteCase {
    const char* label;
    std::uint8_t command;
    std::uint8_t unit;
    unsigned cylinder, head, sector, sizeCode;
    std::uint16_t length;
    std::uint8_t wantResult;
    std::size_t wantWritten;   // bytes of the buffer that land in the sector
    std::uint8_t wantMarks;    // the deleted flag and status bytes after a write
    std::uint8_t wantReadBack; // a READ DATA of the sector from the file afterwards
};

class ImageDiskBiosWrite : public ::testing::TestWithParam<WriteCase> {};

// Gives 0xC3, 0xC2, 0xC1 for the first offsets and repeats after 256, so no value occurs twice
// within a sector.
std::uint8_t writtenByte(std::size_t at) { return static_cast<std::uint8_t>(0xC3 ^ at); }

TEST_P(ImageDiskBiosWrite, changesOnlyTheSectorInTheFile) {
    const WriteCase& c = GetParam();
    const std::vector<std::uint8_t> original = requestTableImage();
    ImageRequestRig rig(original);
    std::array<std::uint8_t, 512> buffer;
    for (std::size_t at = 0; at < buffer.size(); ++at) buffer[at] = writtenByte(at);

    EXPECT_EQ(rig.bios.call(biosCall(c.command, c.unit, c.cylinder, c.head, c.sector, c.sizeCode, c.length,
                                    buffer.data())),
              c.wantResult);
    EXPECT_EQ(rig.bios.lastHostError(), "");

    std::vector<std::uint8_t> want = original;
    if (c.wantWritten > 0) {
        const std::size_t header = d88SectorHeader(want, c.cylinder, c.head, c.sector);
        // A D88 sector has a 16-byte header before its data. Offset 7 holds the deleted mark and
        // offset 8 the status, and a write that succeeds leaves both at 0x00 or both at 0x10.
        std::copy_n(buffer.begin(), c.wantWritten, want.begin() + static_cast<std::ptrdiff_t>(header + 16));
        want[header + 7] = c.wantMarks;
        want[header + 8] = c.wantMarks;
    }
    ASSERT_TRUE(readFileBytes(rig.path) == want) << "the file holds other bytes than the write should leave";

    // What the drive reads there now, from the file as it is on disk.
    rig.bios.insert(0, nullptr);
    // Opening the file again drops what the run held in memory, so the read below sees what the
    // write really stored.
    rig.bios.insert(0, openDriveImage(rig.path, OpenOptions{}));
    std::array<std::uint8_t, 256> readBack;
    readBack.fill(untouched);
    const std::uint16_t length = c.cylinder == 0 && c.head == 0 ? 128 : 256;
    EXPECT_EQ(rig.bios.call(biosCall(readCommandFor(c.cylinder, c.head), 0x90, c.cylinder, c.head, c.sector,
                                    c.sizeCode, length, readBack.data())),
              c.wantReadBack);
    // These are the read backs in this table that move data. After the 100-byte write of
    // shortWriteKeepsTheRest, bytes 0 to 99 are the new ones and 100 to 255 keep the old pattern.
    if (c.wantReadBack == 0x00 || c.wantReadBack == 0x10) {
        for (std::size_t at = 0; at < length; ++at) {
            const std::uint8_t stored = patternByte(c.cylinder, c.head, c.sector, at);
            ASSERT_EQ(readBack[at], at < c.wantWritten ? writtenByte(at) : stored) << "sector byte " << at;
        }
    }
}

// A write that succeeds replaces the marks along with the data: sector 4 goes from 0xB0 to 0x00
// with a data write and to 0x10 with a deleted one. Sector 5 refuses, because 0xA0 is a fault of
// its ID, which a data write does not renew.
INSTANTIATE_TEST_SUITE_P(
    Requests, ImageDiskBiosWrite,
    ::testing::Values(
        WriteCase{"goodSector", writeMfm, 0x90, 1, 0, 1, 1, 256, 0x00, 256, 0x00, 0x00},
        WriteCase{"deletedDataSetsBothMarks", writeDeletedMfm, 0x90, 1, 0, 2, 1, 256, 0x00, 256, 0x10, 0x10},
        WriteCase{"dataClearsTheDeletedFlag", writeMfm, 0x90, 1, 0, 3, 1, 256, 0x00, 256, 0x00, 0x00},
        WriteCase{"dataClearsTheDeletedStatus", writeMfm, 0x90, 1, 0, 6, 1, 256, 0x00, 256, 0x00, 0x00},
        WriteCase{"dataCrcErrorBecomesGood", writeMfm, 0x90, 1, 0, 4, 1, 256, 0x00, 256, 0x00, 0x00},
        WriteCase{"deletedDataOverCrcError", writeDeletedMfm, 0x90, 1, 0, 4, 1, 256, 0x00, 256, 0x10, 0x10},
        WriteCase{"shortWriteKeepsTheRest", writeMfm, 0x90, 1, 1, 8, 1, 100, 0x00, 100, 0x00, 0x00},
        WriteCase{"fmTrackTakes128Bytes", writeFm, 0x90, 0, 0, 5, 0, 128, 0x00, 128, 0x00, 0x00},
        WriteCase{"fmTrackLongerLengthTakesWhatFits", writeFm, 0x90, 0, 0, 26, 0, 256, 0x00, 128, 0x00, 0x00},
        WriteCase{"idCrcErrorRefusesTheWrite", writeMfm, 0x90, 1, 0, 5, 1, 256, 0xA0, 0, 0, 0xA0},
        WriteCase{"noSuchRecord", writeMfm, 0x90, 1, 0, 27, 1, 256, 0xC0, 0, 0, 0xC0},
        WriteCase{"wrongSizeCode", writeMfm, 0x90, 1, 0, 1, 0, 256, 0xC0, 0, 0, 0xC0},
        WriteCase{"wrongDensity", writeFm, 0x90, 1, 0, 1, 1, 256, 0xE0, 0, 0, 0x00},
        WriteCase{"unformattedTrack", writeMfm, 0x90, 2, 1, 1, 1, 256, 0xE0, 0, 0, 0xE0},
        WriteCase{"emptyDrive", writeMfm, 0x91, 1, 0, 1, 1, 256, 0x60, 0, 0, 0x00}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.label); });

// Every fault a sector can carry comes back as the stored code, and neither
// a read nor a write moves a byte; the diagnostic read still hands the data over.
class ImageStoredStatus : public ::testing::TestWithParam<std::uint8_t> {};

// The buffer still holds the fill when the two writes are tried, so a write that got through would
// put 0xEE bytes into the file and the comparison would fail. The diagnostic read comes last and
// must bring the original 256 bytes, though its result is still the fault.
TEST_P(ImageStoredStatus, isTheResultAndBlocksTheTransfer) {
    const std::uint8_t status = GetParam();
    DiskModel disk = smallN5200Disk(2);
    disk.sector(1, 1, 9)->status = status;
    const std::vector<std::uint8_t> original = encodeD88(disk);
    ImageRequestRig rig(original);
    std::array<std::uint8_t, 256> buffer;

    buffer.fill(untouched);
    EXPECT_EQ(rig.bios.call(biosCall(readMfm, 0x90, 1, 1, 9, 1, 256, buffer.data())), status);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t byte) { return byte == untouched; }));

    for (std::uint8_t write : {writeMfm, writeDeletedMfm})
        EXPECT_EQ(rig.bios.call(biosCall(write, 0x90, 1, 1, 9, 1, 256, buffer.data())), status);
    EXPECT_TRUE(readFileBytes(rig.path) == original);

    EXPECT_EQ(rig.bios.call(biosCall(diagnosticMfm, 0x90, 1, 1, 9, 1, 256, buffer.data())), status);
    for (std::size_t at = 0; at < buffer.size(); ++at) ASSERT_EQ(buffer[at], patternByte(1, 1, 9, at));
}

// 0xB0 and 0xF0 are not in the list because they do not block everything: a read with 0xB0 moves
// its data, and both accept a write. 0x10 is the deleted mark, which does not stop a transfer
// either.
INSTANTIATE_TEST_SUITE_P(Codes, ImageStoredStatus,
                         ::testing::Values(0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xC0, 0xD0,
                                           0xE0),
                         [](const ::testing::TestParamInfo<std::uint8_t>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "status%02X", info.param);
                             return std::string(name);
                         });

TEST(ImageDiskBios, aSectorWithoutDataFieldReadsNothingButTakesAWrite) {
    // Each command gets a new image, since the first write clears the 0xF0 that the second one has
    // to start from.
    for (std::uint8_t write : {writeMfm, writeDeletedMfm}) {
        DiskModel disk = smallN5200Disk(2);
        disk.sector(1, 1, 9)->status = 0xF0;
        ImageRequestRig rig(encodeD88(disk));
        const std::vector<std::uint8_t> original = readFileBytes(rig.path);
        std::array<std::uint8_t, 256> buffer;
        buffer.fill(untouched);
        EXPECT_EQ(rig.bios.call(biosCall(readMfm, 0x90, 1, 1, 9, 1, 256, buffer.data())), 0xF0);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t byte) { return byte == untouched; }));

        buffer.fill(0x5A);
        EXPECT_EQ(rig.bios.call(biosCall(write, 0x90, 1, 1, 9, 1, 256, buffer.data())), 0x00);
        std::array<std::uint8_t, 256> readBack;
        readBack.fill(untouched);
        EXPECT_EQ(rig.bios.call(biosCall(readMfm, 0x90, 1, 1, 9, 1, 256, readBack.data())),
                  write == writeMfm ? 0x00 : 0x10);
        EXPECT_EQ(readBack, buffer);

        const std::vector<std::uint8_t> after = readFileBytes(rig.path);
        const std::size_t header = d88SectorHeader(after, 1, 1, 9);
        EXPECT_EQ(after[header + 8], write == writeMfm ? 0x00 : 0x10);
        for (std::size_t at = 0; at < after.size(); ++at) {
            // The flag, the status and the 256 data bytes may differ; everything else,
            // neighbouring sectors included, must be as it was before the write.
            if (at == header + 7 || at == header + 8 || (at >= header + 16 && at < header + 16 + 256)) continue;
            ASSERT_EQ(after[at], original[at]) << "byte " << at;
        }
    }
}

// The drive is not reopened, so the write has to show in what the same run reads next, data and
// mark alike.
TEST(ImageDiskBios, deletedWriteThenReadGivesTheMarkInTheSameRun) {
    ImageRequestRig rig(requestTableImage());
    std::array<std::uint8_t, 256> buffer;
    buffer.fill(0x42);
    ASSERT_EQ(rig.bios.call(biosCall(writeDeletedMfm, 0x90, 1, 1, 1, 1, 256, buffer.data())), 0x00);
    buffer.fill(untouched);
    EXPECT_EQ(rig.bios.call(biosCall(readMfm, 0x90, 1, 1, 1, 1, 256, buffer.data())), 0x10);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t byte) { return byte == 0x42; }));

    // And a plain write takes the mark away again.
    ASSERT_EQ(rig.bios.call(biosCall(writeMfm, 0x90, 1, 1, 1, 1, 256, buffer.data())), 0x00);
    EXPECT_EQ(rig.bios.call(biosCall(readMfm, 0x90, 1, 1, 1, 1, 256, buffer.data())), 0x00);
}

// Drive n carries 0x10 + n in sector 1/0/1 and answers as unit 0x90 + n, so unit 0x92 must return
// 0x12 and not a neighbour's byte. Inserting nullptr then empties that drive, and it answers 0x60.
TEST(ImageDiskBios, drivesHoldTheirOwnImages) {
    TemporaryFolder folder;
    ImageDiskBios bios;
    for (unsigned drive = 0; drive < 4; ++drive) {
        DiskModel disk = smallN5200Disk(2);
        disk.sector(1, 0, 1)->data.assign(256, static_cast<std::uint8_t>(0x10 + drive));
        const std::string path = folder.file("drive" + std::to_string(drive) + ".d88");
        writeFileBytes(path, encodeD88(disk));
        bios.insert(drive, openDriveImage(path, OpenOptions{}));
    }
    for (unsigned drive = 0; drive < 4; ++drive) {
        std::array<std::uint8_t, 256> buffer{};
        ASSERT_EQ(bios.call(biosCall(readMfm, static_cast<std::uint8_t>(0x90 + drive), 1, 0, 1, 1, 256,
                                    buffer.data())),
                  0x00);
        EXPECT_EQ(buffer[0], 0x10 + drive);
    }
    bios.insert(2, nullptr);
    std::array<std::uint8_t, 256> buffer{};
    EXPECT_EQ(bios.call(biosCall(readMfm, 0x92, 1, 0, 1, 1, 256, buffer.data())), 0x60);
}

}  // namespace

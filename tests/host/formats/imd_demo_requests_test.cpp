// The demo disk as IMD answers every request exactly as the demo D88 does,
// in the BIOS and in the program.

#include "host/images/drive_notice.h"
#include "host/formats/d88_image.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/image_fixtures.h"
#include "host/formats/imd_image.h"
#include "host/images/open_image.h"

#include "doubles/process_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string demoDisk = N52FD_DEMO_DISK;

// The conversion runs once, on the first call, and every TwinDrives shares the result. That works
// because the bytes are const and each test writes to its own file made from them.
const std::vector<std::uint8_t>& demoAsImd() {
    static const std::vector<std::uint8_t> imd =
        encodeImd(D88Image(demoDisk, readFileBytes(demoDisk)).disk(), "IMD 1.18: 20/12/2026 06:00:00\r\ndemo\r\n");
    return imd;
}

// The same disk twice, once in each format, each in drive 0 of its own BIOS.
class TwinDrives {
public:
    // Each object writes new copies of both images, so a write in one test reaches neither the
    // next test nor the demo disk itself.
    TwinDrives() {
        writeFileBytes(d88Path, readFileBytes(demoDisk));
        writeFileBytes(imdPath, demoAsImd());
        reopen();
    }
    // Opens both files again, so that what is read afterwards comes from the files and not from
    // what an image kept in memory. The drives are emptied first because openDriveImage runs
    // before the insert it is an argument of: otherwise the new image would be opened while the
    // old one was still in the drive.
    void reopen() {
        d88.insert(0, nullptr);
        imd.insert(0, nullptr);
        d88.insert(0, openDriveImage(d88Path, OpenOptions{}));
        imd.insert(0, openDriveImage(imdPath, OpenOptions{}));
    }

    // The order of these members matters. Both paths are built from folder, so it has to be
    // declared before them; and since members are destroyed in reverse, both BIOS objects go
    // before the folder their files lie in.
    TemporaryFolder folder;
    std::string d88Path = folder.file("demo.d88");
    std::string imdPath = folder.file("demo.imd");
    ImageDiskBios d88;
    ImageDiskBios imd;
};

// One BIOS call as the table below spells it. There 0x56 and 0x16 are the same read for MFM and
// FM, and unit 0x90 is the drive holding the image while 0x91 stays empty.
struct Request {
    const char* label;
    std::uint8_t command;
    std::uint8_t unit;
    unsigned cylinder, head, sector, sizeCode;
    std::uint16_t length;
    // For a write this is the data sent to the disk; for a read it marks the bytes the call left
    // alone, so a read that stops short on one side can show up in the comparison.
    std::uint8_t fill = 0xEE;  // what the buffer holds before the call
};

// Calls both drives alike, each with its own copy of the buffer, and
// expects the same result and the same buffer back.
void expectSameAnswer(TwinDrives& drives, const Request& r) {
    // No request here is longer than 256 bytes, so comparing all 512 also covers what lies past
    // the requested length, where a stray write on one side alone would be seen.
    std::array<std::uint8_t, 512> fromD88;
    std::array<std::uint8_t, 512> fromImd;
    fromD88.fill(r.fill);
    fromImd.fill(r.fill);
    // Builds a new call for each side, so the two share nothing but the request. The casts narrow
    // to a byte: 200 still fits, but a cylinder above 255 would wrap to another one.
    auto call = [&r](std::uint8_t* buffer) {
        BiosCall c;
        c.command = r.command;
        c.unit = r.unit;
        c.length = r.length;
        c.sizeCode = static_cast<std::uint8_t>(r.sizeCode);
        c.cylinder = static_cast<std::uint8_t>(r.cylinder);
        c.head = static_cast<std::uint8_t>(r.head);
        c.sector = static_cast<std::uint8_t>(r.sector);
        c.buffer = buffer;
        return c;
    };
    const std::uint8_t d88Result = drives.d88.call(call(fromD88.data()));
    const std::uint8_t imdResult = drives.imd.call(call(fromImd.data()));
    // No result code is spelled out in these tests: the D88's answer is the expected value, for
    // faults as for good sectors.
    EXPECT_EQ(imdResult, d88Result) << r.label << " " << r.cylinder << "/" << r.head << "/" << r.sector;
    EXPECT_TRUE(fromImd == fromD88) << r.label << " " << r.cylinder << "/" << r.head << "/" << r.sector;
    // The same words, each naming its own file.
    std::string imdSaid = drives.imd.lastHostError();
    // Each search starts again at the spot just replaced. That spot now holds the D88 path, which
    // ends differently, so the same match is not found twice and the loop ends.
    for (std::size_t at = imdSaid.find(drives.imdPath); at != std::string::npos; at = imdSaid.find(drives.imdPath, at))
        imdSaid.replace(at, drives.imdPath.size(), drives.d88Path);
    EXPECT_EQ(imdSaid, drives.d88.lastHostError());
}

class ImdDemoRequests : public ::testing::TestWithParam<Request> {};

TEST_P(ImdDemoRequests, answerAsTheD88Does) {
    TwinDrives drives;
    const Request& r = GetParam();
    expectSameAnswer(drives, r);
    // A write must leave both disks reading the same everywhere it could reach.
    drives.reopen();
    // Runs to 27, one past the 26 sectors of a track, so a record that is not there is compared
    // too. Each sector is asked for as an MFM read, a diagnostic read and an FM read, because the
    // request may have touched a track of either recording.
    for (unsigned sector = 1; sector <= 27; ++sector) {
        expectSameAnswer(drives, {"read back", 0x56, 0x90, r.cylinder, r.head, sector, 1, 256});
        expectSameAnswer(drives, {"diagnostic back", 0x52, 0x90, r.cylinder, r.head, sector, 1, 256});
        expectSameAnswer(drives, {"fm back", 0x16, 0x90, r.cylinder, r.head, sector, 0, 128});
    }
}

// Rows that must fail matter as much as those that succeed: cylinder 77 is the first past 0 to 76,
// and record 27 the first past 26. The write rows send 0xEE bytes, except
// writePackedSectorWithItsOwnFill, which sets its fill to 0x40.
INSTANTIATE_TEST_SUITE_P(
    Table, ImdDemoRequests,
    ::testing::Values(
        Request{"goodMfmSector", 0x56, 0x90, 1, 0, 1, 1, 256},
        Request{"secondHead", 0x56, 0x90, 1, 1, 26, 1, 256},
        Request{"fmTrack", 0x16, 0x90, 0, 0, 1, 0, 128},
        Request{"fmTrackLongerLength", 0x16, 0x90, 0, 0, 26, 0, 256},
        Request{"shortLength", 0x56, 0x90, 1, 0, 1, 1, 100},
        Request{"zeroLength", 0x56, 0x90, 1, 0, 1, 1, 0},
        Request{"multiTrackBit", 0xD6, 0x90, 2, 1, 1, 1, 256},
        Request{"deletedSector", 0x56, 0x90, 1, 0, 2, 1, 256},
        Request{"crcSector", 0x56, 0x90, 1, 0, 3, 1, 256},
        Request{"zeroSector", 0x56, 0x90, 1, 0, 4, 1, 256},
        Request{"noSuchRecord", 0x56, 0x90, 1, 0, 27, 1, 256},
        Request{"recordZero", 0x56, 0x90, 1, 0, 0, 1, 256},
        Request{"wrongSizeCode", 0x56, 0x90, 1, 0, 1, 0, 256},
        Request{"fmRequestOnMfmTrack", 0x16, 0x90, 1, 0, 1, 1, 256},
        Request{"mfmRequestOnFmTrack", 0x56, 0x90, 0, 0, 1, 0, 128},
        Request{"cylinderPastTheDisk", 0x56, 0x90, 77, 0, 1, 1, 256},
        Request{"cylinderFarPastTheDisk", 0x56, 0x90, 200, 0, 1, 1, 256},
        Request{"headPastTheDisk", 0x56, 0x90, 1, 2, 1, 1, 256},
        Request{"emptyDrive", 0x56, 0x91, 1, 0, 1, 1, 256},
        Request{"notAFloppyUnit", 0x56, 0x80, 1, 0, 1, 1, 256},
        Request{"diagnosticGood", 0x52, 0x90, 1, 0, 1, 1, 256},
        Request{"diagnosticDeleted", 0x52, 0x90, 1, 0, 2, 1, 256},
        Request{"diagnosticCrc", 0x52, 0x90, 1, 0, 3, 1, 256},
        Request{"diagnosticNoSuchRecord", 0x52, 0x90, 1, 0, 27, 1, 256},
        Request{"diagnosticWrongDensity", 0x12, 0x90, 1, 0, 1, 1, 256},
        Request{"initialize", 0x03, 0x90, 0, 0, 0, 0, 0},
        Request{"unknownOperation", 0x5A, 0x90, 1, 0, 1, 1, 256},
        Request{"writeGood", 0x55, 0x90, 1, 0, 1, 1, 256},
        Request{"writeDeletedOverGood", 0x59, 0x90, 2, 0, 5, 1, 256},
        Request{"writeOverDeleted", 0x55, 0x90, 1, 0, 2, 1, 256},
        Request{"writeOverCrc", 0x55, 0x90, 1, 0, 3, 1, 256},
        Request{"writeDeletedOverCrc", 0x59, 0x90, 1, 0, 3, 1, 256},
        Request{"writePackedSectorWithNewBytes", 0x55, 0x90, 1, 0, 5, 1, 256},
        Request{"writePackedSectorWithItsOwnFill", 0x59, 0x90, 1, 0, 6, 1, 256, 0x40},
        Request{"writeShort", 0x55, 0x90, 1, 1, 8, 1, 100},
        Request{"writeFmTrack", 0x15, 0x90, 0, 0, 5, 0, 128},
        Request{"writeFmTrackLongerLength", 0x15, 0x90, 0, 0, 26, 0, 256},
        Request{"writeNoSuchRecord", 0x55, 0x90, 1, 0, 27, 1, 256},
        Request{"writeWrongDensity", 0x15, 0x90, 1, 0, 1, 1, 256},
        Request{"writeEmptyDrive", 0x55, 0x91, 1, 0, 1, 1, 256}),
    [](const ::testing::TestParamInfo<Request>& info) { return std::string(info.param.label); });

TEST(ImdDemo, everySectorReadsAsInTheD88) {
    TwinDrives drives;
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            // Cylinder 0 head 0 is the FM track, read with size code 0 and 128 bytes; the other
            // 153 tracks are MFM, with size code 1 and 256 bytes.
            const bool fm = cylinder == 0 && head == 0;
            for (unsigned sector = 1; sector <= 26; ++sector) {
                expectSameAnswer(drives, {"read", static_cast<std::uint8_t>(fm ? 0x16 : 0x56), 0x90, cylinder, head,
                                          sector, fm ? 0u : 1u, static_cast<std::uint16_t>(fm ? 128 : 256)});
                expectSameAnswer(drives, {"diagnostic", static_cast<std::uint8_t>(fm ? 0x12 : 0x52), 0x90, cylinder,
                                          head, sector, fm ? 0u : 1u, static_cast<std::uint16_t>(fm ? 128 : 256)});
                // HasFailure also sees the EXPECT failures inside expectSameAnswer. Stopping at
                // the first sector that differs keeps one cause from filling the log with messages
                // for up to 4,004 sectors.
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(ImdDemo, writeProtectionAnswersAlike) {
    TwinDrives drives;
    drives.d88.insert(0, nullptr);
    drives.imd.insert(0, nullptr);
    drives.d88.insert(0, openDriveImage(drives.d88Path, OpenOptions{.writeProtect = true}));
    drives.imd.insert(0, openDriveImage(drives.imdPath, OpenOptions{.writeProtect = true}));
    // Taken once the image is open, so the comparison at the end covers just the two protected
    // writes.
    const std::vector<std::uint8_t> before = readFileBytes(drives.imdPath);
    expectSameAnswer(drives, {"protectedWrite", 0x55, 0x90, 1, 0, 1, 1, 256});
    // Record 40 is not on the track, so this request is both protected and missing, and the two
    // formats have to settle that in the same way.
    expectSameAnswer(drives, {"protectedDeletedWrite", 0x59, 0x90, 1, 0, 40, 1, 256});
    EXPECT_TRUE(readFileBytes(drives.imdPath) == before);
}

// The program itself: the same keys on either file show the same screens,
// and an edit leaves the two disks the same.
TEST(ImdDemo, programShowsAndEditsTheImdAsTheD88) {
    TwinDrives drives;
    // The drives are emptied so that the program has both files to itself; reopen puts the images
    // back after the runs.
    drives.d88.insert(0, nullptr);
    drives.imd.insert(0, nullptr);
    auto run = [&](const std::string& image, const std::string& keys) {
        return runProcess({N52FD_BINARY, "--console=sjis", "--fd0=" + image}, keys, drives.folder.path());
    };
    // Walk onto the deleted and the CRC sectors, through every code, print
    // a page, then edit sector 1 and write it back with a deleted mark.
    const std::string keys = "\r\r\r\r\x0a\x0aXXXX\x0a" "P" "\x0b\x0b\x0b" "M" "C1\r" "\x1b" "X" "\x1b";
    const ProcessResult fromD88 = run(drives.d88Path, keys);
    const std::vector<std::uint8_t> d88Printout = readFileBytes(drives.folder.file("n52fd.prn"));
    // Both runs print to the same name in the same folder. Without the removal, a second run that
    // printed nothing would be compared with the first run's page and pass.
    std::remove(drives.folder.file("n52fd.prn").c_str());
    const ProcessResult fromImd = run(drives.imdPath, keys);
    const std::vector<std::uint8_t> imdPrintout = readFileBytes(drives.folder.file("n52fd.prn"));

    EXPECT_EQ(fromD88.exitStatus, 0) << fromD88.err;
    EXPECT_EQ(fromImd.exitStatus, 0) << fromImd.err;
    EXPECT_EQ(fromImd.err, fromD88.err);
    // The title row names each image and its format; the rest of every screen is the same.
    std::string imdScreens = fromImd.out;
    const std::string imdNotice = driveNotice(DriveFacts{drives.imdPath, "IMD"});
    const std::string d88Notice = driveNotice(DriveFacts{drives.d88Path, "D88"});
    // If the notice were missing, the loop below would replace nothing and the screens would
    // differ for no clear reason; stopping here names the cause.
    ASSERT_NE(imdScreens.find(imdNotice), std::string::npos);
    for (std::size_t at = imdScreens.find(imdNotice); at != std::string::npos; at = imdScreens.find(imdNotice, at))
        imdScreens.replace(at, imdNotice.size(), d88Notice);
    // A plain truth check keeps a failure to one line, where EXPECT_EQ would print both runs'
    // screens in full.
    EXPECT_TRUE(imdScreens == fromD88.out) << "the screens differ";
    EXPECT_FALSE(d88Printout.empty());
    EXPECT_TRUE(imdPrintout == d88Printout) << "the printouts differ";

    // Both files hold the edit; every sector reads the same from both.
    EXPECT_NE(readFileBytes(drives.d88Path), readFileBytes(demoDisk));
    drives.reopen();
    expectSameAnswer(drives, {"edited", 0x56, 0x90, 1, 0, 1, 1, 256});
    // The edit was made on one sector, but the first three cylinders are compared whole, so a
    // write that landed on a neighbouring sector or track in one format is noticed.
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder)
        for (unsigned head = 0; head < 2; ++head)
            for (unsigned sector = 1; sector <= 26; ++sector)
                expectSameAnswer(drives, {"after the run", 0x52, 0x90, cylinder, head, sector,
                                          cylinder == 0 && head == 0 ? 0u : 1u, 256});
}

}  // namespace

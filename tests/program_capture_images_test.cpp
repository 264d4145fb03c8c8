// The viewer on what rescuers hold: flux captures of the known disk show
// every screen exactly as its D88 does, only the title row naming the
// capture; a capture refuses writes; a disk of another layout and a
// missing floppy drive are refused at start with one line.

#include "doubles/process_runner.h"
#include "doubles/scratch_files.h"
#include "doubles/virtual_screen.h"
#include "host/formats/d88_image.h"
#include "host/model/disk_model.h"
#include "host/flux_fixtures.h"
#include "host/sample_disks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ProcessResult view(const std::string& image, const std::string& keys, const std::string& folder = "") {
    return runProcess({N52FD_BINARY, "--console=sjis", "--at=0/0/1", image}, keys, folder);
}

std::string row(const std::string& output, int number) {
    VirtualScreen screen;
    screen.feed(output);
    return screen.rowText(number);
}

// The 27 columns of the title row that name the image.
std::string noticeOf(const std::string& title) {
    const std::size_t at = title.find("】 ");
    return at == std::string::npos ? std::string() : title.substr(at + std::string("】 ").size(), 27);
}

// Every sector of cylinders 0-2, head 0 down and head 1 back up, in all
// four codes on the way.
std::string walkOfThreeCylinders() {
    std::string keys = "\r\r\r\r";
    for (int step = 0; step < 77; ++step) keys += step % 20 == 0 ? "X\x0a" : "\x0a";
    keys += "1";
    for (int step = 0; step < 77; ++step) keys += "\x0b";
    return keys + "\x1b";
}

struct Capture {
    const char* name;
    std::string path;
    std::string notice;  // as the title row shows it: the name whole, the format, read-only
};

TEST(CaptureImages, everyScreenIsTheKnownDisksAndTheTitleNamesTheCapture) {
    const std::string keys = walkOfThreeCylinders();
    // The viewer holds an image it may write for itself alone: a copy, so
    // that the tests reading the fixture meanwhile are not kept out.
    TemporaryFolder folder;
    const std::string sourceDisk = folder.file("source.d88");
    writeFileBytes(sourceDisk, readFileBytes(fluxFixturePath("source.d88")));
    const ProcessResult known = view(sourceDisk, keys);
    ASSERT_EQ(known.exitStatus, 0) << known.err;
    const std::string knownNotice = noticeOf(row(known.out, 1));
    ASSERT_EQ(knownNotice.substr(0, 15), "source.d88 D88 ");

    const Capture captures[] = {
        {"SCP", fluxFixturePath("source.scp"), "source.scp SCP r/o "},
        {"HFE v1", fluxFixturePath("source.hfe"), "source.hfe HFE r/o "},
        {"HFE v3", fluxFixturePath("source-v3.hfe"), "source-v3.hfe HFE r/o "},
        {"KryoFlux folder", fluxFixturePath("kryoflux"), "track00.0.raw KryoFlux r/o "},
        {"KryoFlux track file", fluxFixturePath("kryoflux/track01.1.raw"), "track01.1.raw KryoFlux r/o "},
    };
    for (const Capture& capture : captures) {
        SCOPED_TRACE(capture.name);
        const ProcessResult result = view(capture.path, keys);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::string title = row(result.out, 1);
        EXPECT_EQ(noticeOf(title).substr(0, capture.notice.size()), capture.notice) << title;

        // The title row aside, the screens are byte for byte the known disk's.
        std::string screens = result.out;
        const std::string notice = noticeOf(title);
        for (std::size_t at = screens.find(notice); at != std::string::npos; at = screens.find(notice, at))
            screens.replace(at, notice.size(), knownNotice);
        EXPECT_TRUE(screens == known.out) << "a screen differs from the D88's";
    }
}

TEST(CaptureImages, aWriteToACaptureIsRefusedAsToAProtectedDiskAndTheFileStaysAsItWas) {
    TemporaryFolder folder;
    const std::string image = folder.file("disk.scp");
    const std::vector<std::uint8_t> original = readFileBytes(fluxFixturePath("source.scp"));
    writeFileBytes(image, original);
    // Modify mode on 0/0/1, one byte changed, then Y to write it.
    const ProcessResult result = view(image, std::string("\r\r\r\r") + "M" + "AB" + "\x1b" + "Y" + "k", folder.path());
    EXPECT_EQ(row(result.out, 23).find("Status:7000") != std::string::npos, true) << row(result.out, 23);
    // After the screen's own words, why and what to do.
    EXPECT_EQ(result.err, "n52fd: disk error 7000 on drive 0 at C/H/R 0/0/1: Write Protecqrt信号がＯＮです。\n"
                          "n52fd: " + image + ": SCP images are only read; n52fd-image convert " + image + " " +
                              folder.file("disk.d88") + " makes a D88 of it to edit\n");
    EXPECT_TRUE(readFileBytes(image) == original);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"disk.scp"}) << "a backup or temporary file was left";
}

TEST(CaptureImages, aDiskOfAnotherLayoutIsRefusedAtStartWithTheLayoutItHas) {
    struct Case {
        const char* label;
        DiskModel disk;
        std::string verdict;
    };
    const Case cases[] = {
        {"PC-98 2HD", uniformDisk(77, 2, 8, 3, Recording::Mfm),
         "its tracks hold 8 sectors of 1,024 bytes, MFM (154 of 154 tracks)"},
        // Every sector but those of 0/0 is one an N5200 track may hold.
        {"2D", uniformDisk(40, 2, 16, 1, Recording::Mfm),
         "its tracks hold 16 sectors of 256 bytes, MFM (80 of 80 tracks)"},
        // Cylinder 0 head 0 is an N5200 track.
        {"8-inch FM", uniformDisk(77, 2, 26, 0, Recording::Fm),
         "its tracks hold 26 sectors of 128 bytes, FM (154 of 154 tracks)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TemporaryFolder folder;
        writeFileBytes(folder.file("other.d88"), encodeD88(c.disk));
        const ProcessResult result = view(folder.file("other.d88"), "\r\r\r\r\x1b", folder.path());
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "") << "the screen opened";
        EXPECT_EQ(result.err, "n52fd: " + folder.file("other.d88") + ": not an N5200 disk: " + c.verdict + "\n");
    }
}

// A badly read N5200 disk opens: a third of its sectors lost, as a reader
// that gave up on them leaves it.
TEST(CaptureImages, aDamagedN5200DiskStillOpens) {
    DiskModel disk = formattedN5200Disk(0x40);
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) {
            std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
            const unsigned from = 1 + (cylinder + head) % 9;
            sectors.erase(sectors.begin() + from, sectors.begin() + from + 9);
        }
    TemporaryFolder folder;
    writeFileBytes(folder.file("damaged.d88"), encodeD88(disk));
    const ProcessResult result = view(folder.file("damaged.d88"), "\r\r\r\r\x1b", folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(row(result.out, 23).find("Status:0000"), std::string::npos) << row(result.out, 23);
}

// A capture of cylinders 0-2: stepping onto cylinder 3 ends the run as a
// blank track does, and once the screen is gone the run says why.
TEST(CaptureImages, aTrackTheCaptureDoesNotHoldIsNamedAtTheEnd) {
    const std::string capture = fluxFixturePath("kryoflux/track00.0.raw");
    const ProcessResult result = view(capture, "\r\r\r\r\x0c\x0c\x0c\r");
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(row(result.out, 23).find("Cilinder:03"), std::string::npos) << row(result.out, 23);
    EXPECT_NE(row(result.out, 23).find("Status:E000"), std::string::npos) << row(result.out, 23);
    const std::string said = "\nn52fd: " + capture + ": cylinders 3-76 are not in the image\n";
    EXPECT_TRUE(result.err.ends_with(said)) << result.err;
    EXPECT_EQ(result.err.rfind("n52fd: disk error E000 on drive 0 at C/H/R 3/0/1: ", 0), 0u) << result.err;
}

TEST(CaptureImages, aFloppyDriveThatIsNotThereIsAClearRefusal) {
    const ProcessResult result = runProcess({N52FD_BINARY, "--console=sjis", "--fd0=/dev/fd9"}, "\x1b");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("n52fd: /dev/fd9: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

}  // namespace

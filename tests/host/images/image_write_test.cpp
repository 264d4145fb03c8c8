/*
 * Drives sector writes through an ImageDiskBios onto a D88 file in a temporary folder, then checks
 * the answer code, the bytes on disk, the folder's listing and the kept error text against each
 * other. The fixture writes the file, a test inserts it as drive 0, and a FaultyFileSystem passed
 * in the options decides which host calls fail. Protected images must refuse a write untouched, a
 * failed host call must leave file and run in agreement, and a backup must appear only once
 * something is written.
 */
#include "host/formats/d88_image.h"
#include "doubles/bios_calls.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/image_fixtures.h"
#include "host/images/open_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Member order matters: path is built from folder, and bios comes last so that it is destroyed
// first, while the file system its open image uses and the folder still exist.
class ImageWrite : public ::testing::Test {
protected:
    ImageWrite() { writeFileBytes(path, original); }

    void insert(OpenOptions options) {
        // The image gets the address of faulty, so a test can set or clear a fault after the
        // insert and the next write meets it.
        if (options.fileSystem == nullptr) options.fileSystem = &faulty;
        bios.insert(0, openDriveImage(path, options));
    }
    std::uint8_t write(std::uint8_t fill, std::uint8_t command = 0x55) {
        std::vector<std::uint8_t> data(256, fill);
        return bios.call(sectorCall(command, 1, 0, 9, data));
    }
    // The sector's first byte as this run sees it.
    int readFirstByte() {
        std::vector<std::uint8_t> data(256);
        const std::uint8_t result = bios.call(sectorCall(0x56, 1, 0, 9, data));
        // A failed read comes back negative, so it can't pass for a data byte: an answer of 0x40
        // gives -64, while bytes are 0 to 255. 0x10 still counts as a read that delivered data.
        return result == 0x00 || result == 0x10 ? data[0] : -result;
    }

    TemporaryFolder folder;
    std::string path = folder.file("disk.d88");
    std::vector<std::uint8_t> original = encodeD88(smallN5200Disk(2));
    std::uint8_t storedFirstByte = patternByte(1, 0, 9, 0);
    FaultyFileSystem faulty;
    ImageDiskBios bios;
};

// Each case switches on just one of the four sources, so the expected reason can come from that
// source alone.
struct ProtectCase {
    const char* label;
    bool imageFlag;
    bool option;
    bool fileDenied;
    bool folderDenied;
    // What the end of the run says of it, after the image's name; FOLDER
    // stands for the image's folder.
    std::string why;
};

class ImageWriteProtect : public ImageWrite, public ::testing::WithParamInterface<ProtectCase> {};

TEST_P(ImageWriteProtect, answersNotWritableAndLeavesTheFile) {
    const ProtectCase& c = GetParam();
    // The constructor has already written an unflagged image. It is replaced before the insert,
    // and original is updated with it so that the later comparison is against the bytes really on
    // disk.
    original = encodeD88(smallN5200Disk(2), c.imageFlag);
    writeFileBytes(path, original);
    if (c.fileDenied) faulty.deniedPath = path;
    // There is a single deniedPath, so a case that set both flags would deny only the folder.
    if (c.folderDenied) faulty.deniedPath = folder.path();
    insert(OpenOptions{.writeProtect = c.option});

    EXPECT_EQ(write(0x11), 0x70);
    EXPECT_EQ(write(0x11, 0x59), 0x70);
    // Even where no sector would be found, the tab answers first.
    std::vector<std::uint8_t> data(256);
    const BiosCall missing = sectorCall(0x55, 1, 0, 40, data);
    EXPECT_EQ(bios.call(missing), 0x70);

    // Protection stops writes only; the sector still reads with its stored content.
    EXPECT_EQ(readFirstByte(), storedFirstByte);
    EXPECT_TRUE(readFileBytes(path) == original);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"disk.d88"});
    std::string why = c.why;
    // The folder's path is known only at run time, so the table carries a six-letter placeholder.
    // Cases without it give npos and keep their text as it is.
    if (const std::size_t at = why.find("FOLDER"); at != std::string::npos) why.replace(at, 6, folder.path());
    EXPECT_EQ(bios.lastHostError(), path + ": " + why);
}

INSTANTIATE_TEST_SUITE_P(Sources, ImageWriteProtect,
                         ::testing::Values(ProtectCase{"imageFlag", true, false, false, false,
                                                         "the image's own header marks it write-protected; clear "
                                                         "that flag to write"},
                                           ProtectCase{"option", false, true, false, false,
                                                       "write-protected by --write-protect; run without it to write"},
                                           ProtectCase{"fileNotWritable", false, false, true, false,
                                                       "this user may not write it (Permission denied)"},
                                           ProtectCase{"folderNotWritable", false, false, false, true,
                                                       "this user may not write in its folder FOLDER "
                                                       "(Permission denied)"}),
                         [](const ::testing::TestParamInfo<ProtectCase>& info) {
                             return std::string(info.param.label);
                         });

struct HostFaultCase {
    const char* label;
    // A pointer to member picks which error field of the file system the case sets, so one test
    // body serves all the faults.
    int FaultyFileSystem::*call;
    int error;
    const char* wantText;
};

class ImageWriteHostFault : public ImageWrite, public ::testing::WithParamInterface<HostFaultCase> {};

TEST_P(ImageWriteHostFault, answersEquipmentCheckAndLeavesTheImage) {
    const HostFaultCase& c = GetParam();
    // With the backup off, the listing below must hold the image alone, and any leftover of the
    // failed write would show.
    insert(OpenOptions{.keepBackup = false});
    // Set after the insert, so that opening succeeds and the write is the first to meet the fault.
    faulty.*c.call = c.error;

    EXPECT_EQ(write(0x11), 0x40);
    EXPECT_EQ(bios.lastHostError(), path + ": " + c.wantText);
    EXPECT_TRUE(readFileBytes(path) == original);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"disk.d88"});
    // The run still sees the sector as the file holds it.
    EXPECT_EQ(readFirstByte(), storedFirstByte);

    // Space freed, the next write goes through; the text stays for the end of the run.
    faulty.*c.call = 0;
    EXPECT_EQ(write(0x22), 0x00);
    EXPECT_EQ(readFirstByte(), 0x22);
    // The sector's data follows its 16-byte D88 header. The offset is taken from the original
    // bytes, which works because the write changes the content and not the layout.
    EXPECT_EQ(readFileBytes(path)[d88SectorHeader(original, 1, 0, 9) + 16], 0x22);
    EXPECT_EQ(bios.lastHostError(), path + ": " + c.wantText);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ImageWriteHostFault,
    ::testing::Values(HostFaultCase{"fullDisk", &FaultyFileSystem::writeError, ENOSPC,
                                    "cannot write the image: No space left on device"},
                      HostFaultCase{"renameRefused", &FaultyFileSystem::renameError, EPERM,
                                    "cannot replace the image: Operation not permitted"},
                      HostFaultCase{"syncFails", &FaultyFileSystem::syncError, EIO,
                                    "cannot write the image: Input/output error"}),
    [](const ::testing::TestParamInfo<HostFaultCase>& info) { return std::string(info.param.label); });

TEST_F(ImageWrite, unsyncedFolderAnswersEquipmentCheckButTheSectorIsWritten) {
    insert(OpenOptions{.keepBackup = false});
    // Unlike the faults above, this one strikes when the new content is already in place, so the
    // answer is an error although the file has changed.
    faulty.folderSyncError = EIO;
    EXPECT_EQ(write(0x33), 0x40);
    EXPECT_NE(bios.lastHostError().find("cannot sync the folder: Input/output error"), std::string::npos);
    // File and run agree: both hold the new sector.
    EXPECT_EQ(readFirstByte(), 0x33);
    EXPECT_EQ(readFileBytes(path)[d88SectorHeader(original, 1, 0, 9) + 16], 0x33);
}

TEST_F(ImageWrite, keepsTheOriginalBesideTheImageOnce) {
    insert(OpenOptions{});
    ASSERT_EQ(write(0x11), 0x00);
    // A backup taken again here would hold 0x11 in this sector, and the comparison with original
    // would fail.
    ASSERT_EQ(write(0x22, 0x59), 0x00);
    EXPECT_TRUE(readFileBytes(path + ".orig") == original);
    EXPECT_EQ(readFirstByte(), 0x22);

    // The next run's writes leave that original alone.
    bios.insert(0, nullptr);
    insert(OpenOptions{});
    ASSERT_EQ(write(0x44), 0x00);
    EXPECT_TRUE(readFileBytes(path + ".orig") == original);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"disk.d88", "disk.d88.orig"}));
}

TEST_F(ImageWrite, noBackupWhenTurnedOffOrWhenNothingWasWritten) {
    insert(OpenOptions{});
    // Reading alone must not create a backup, even with the default options that allow one.
    EXPECT_EQ(readFirstByte(), storedFirstByte);
    bios.insert(0, nullptr);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"disk.d88"});

    insert(OpenOptions{.keepBackup = false});
    ASSERT_EQ(write(0x11), 0x00);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"disk.d88"});
}

}  // namespace

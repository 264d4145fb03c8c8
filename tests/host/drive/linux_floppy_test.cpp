/*
 * Checks the Linux floppy backend without needing a real drive. Commands are packed into the
 * kernel's floppy_raw_cmd record and results unpacked from it, on records built by hand. One test
 * then sends a real ioctl to /dev/null and follows its error through rawCommand and
 * FloppyDriveBios up to the message a user would read. The last tests cover how a path or a device
 * listing is judged to belong to the floppy driver, and what openFloppyDrive reports when it does
 * not.
 */
#include "host/drive/linux_floppy_controller.h"

#include "disk/disk_bios.h"
#include "host/drive/floppy_drive_bios.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/drive/linux_floppy_header.h"
#include "host/drive/open_floppy_drive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns the outcome of an open into text that can be compared. A successful open yields "opened",
// so it shows up as a mismatch, while an exception other than ImageError escapes and fails the
// test.
std::string openFailure(const std::string& path) {
    try {
        openFloppyDrive(path, false);
    } catch (const ImageError& error) {
        return error.what();
    }
    return "opened";
}

TEST(LinuxFloppy, CommandGoesIntoTheDriversRecordFieldByField) {
    std::vector<std::uint8_t> buffer(256);
    FloppyCommand command;
    command.bytes = {0x46, 0x05, 2, 1, 7, 1, 7, 0x0E, 0xFF};
    command.transfer = FloppyTransfer::read;
    command.data = buffer;
    command.rate = 0;
    command.interrupt = true;
    command.needDisk = true;
    command.needSeek = true;
    command.track = 2;

    // The record starts uninitialised and is reused for all three commands, so a field that
    // packRawCommand leaves alone would keep garbage or the previous command's value.
    floppy_raw_cmd raw;
    packRawCommand(command, raw);
    EXPECT_EQ(raw.flags, unsigned{FD_RAW_READ | FD_RAW_INTR | FD_RAW_NEED_DISK | FD_RAW_NEED_SEEK});
    EXPECT_EQ(raw.data, buffer.data());
    EXPECT_EQ(raw.length, 256);
    EXPECT_EQ(raw.rate, 0);
    ASSERT_EQ(raw.cmd_count, 9);
    EXPECT_EQ(std::vector<std::uint8_t>(raw.cmd, raw.cmd + 9), command.bytes);
    EXPECT_EQ(raw.track, 2);

    FloppyCommand write;
    write.bytes = {0x45, 0x01};
    write.transfer = FloppyTransfer::write;
    write.data = buffer;
    write.rate = 3;
    packRawCommand(write, raw);
    // Exact equality matters here: the read, interrupt, need-disk and need-seek bits of the first
    // command must all be gone.
    EXPECT_EQ(raw.flags, unsigned{FD_RAW_WRITE});
    EXPECT_EQ(raw.rate, 3);

    // A status command moves no data, whatever buffer it happens to carry.
    FloppyCommand sense;
    sense.bytes = {0x04, 0x01};
    sense.data = buffer;
    packRawCommand(sense, raw);
    EXPECT_EQ(raw.flags, 0u);
    // The record still held the write's pointer and its length of 256, so null and zero show that
    // both are cleared.
    EXPECT_EQ(raw.data, nullptr);
    EXPECT_EQ(raw.length, 0);
}

TEST(LinuxFloppy, ResultComesBackFromTheDriversRecord) {
    floppy_raw_cmd raw{};
    raw.reply_count = 7;
    const std::uint8_t reply[7] = {0x40, 0x20, 0x20, 1, 0, 8, 1};
    std::copy_n(reply, 7, raw.reply);
    // The driver hands back in length the bytes it did not transfer; these 12 become the residue.
    raw.length = 12;
    // Failure and hard failure are separate bits, so this mix must set failed and leave
    // hardFailure false.
    raw.flags = FD_RAW_READ | FD_RAW_FAILURE | FD_RAW_DISK_CHANGE;
    FloppyCommand command;
    command.transfer = FloppyTransfer::read;
    unpackRawCommand(raw, command);
    EXPECT_EQ(command.reply, std::vector<std::uint8_t>(reply, reply + 7));
    EXPECT_EQ(command.residue, 12u);
    EXPECT_TRUE(command.failed);
    EXPECT_FALSE(command.hardFailure);
    EXPECT_TRUE(command.diskChanged);

    raw.flags = FD_RAW_HARDFAILURE;
    raw.reply_count = 40;  // more than the record holds: none
    // The same command object is filled again: its seven old reply bytes and its diskChanged flag
    // must not survive the second unpacking.
    unpackRawCommand(raw, command);
    EXPECT_TRUE(command.reply.empty());
    EXPECT_TRUE(command.hardFailure);
    EXPECT_FALSE(command.diskChanged);
}

TEST(LinuxFloppy, TheIoctlOnSomethingThatIsNoDriveIsRefusedAndReported) {
    // The real call all the way to the kernel: /dev/null knows no FDRAWCMD.
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto controller = std::make_unique<LinuxFloppyController>(fd);
    FloppyCommand probe;
    probe.bytes = {0x04, 0x00};
    // The errno value itself is returned, not -1.
    EXPECT_EQ(controller->rawCommand(probe), ENOTTY);

    // The controller moves into the drive here, so the direct probe above has to come first.
    FloppyDriveBios drive("/dev/null", std::move(controller), 0, false);
    std::vector<std::uint8_t> buffer(256);
    BiosCall call;
    call.command = 0x56;
    call.cylinder = 1;
    call.sector = 1;
    call.sizeCode = 1;
    call.length = 256;
    call.buffer = buffer.data();
    EXPECT_EQ(drive.call(call), biosResult::otherError);
    // The BIOS result is one general code; the host's reason is kept beside it, with the path in
    // front.
    EXPECT_EQ(drive.lastHostError(), "/dev/null: the floppy driver refused a command: Inappropriate ioctl for device");
}

// The whole text is compared, so a change of wording in the opener has to be repeated here.
const std::string noDriver =
    "no floppy driver is loaded; sudo modprobe floppy loads the kernel's own, and sudo n52fd-floppy-rawcmd builds "
    "and loads one that takes raw commands where the kernel's does not";

TEST(LinuxFloppy, TheDriverIsToldFromTheKernelsListOfBlockDevices) {
    // The text ends inside the block section, so whatever a check appends is read as a block
    // device.
    const std::string head = "Character devices:\n  1 mem\n  2 pty\n\nBlock devices:\n  8 sd\n";
    EXPECT_TRUE(listsFloppyDriver(head + "  2 fd\n 11 sr\n"));
    EXPECT_FALSE(listsFloppyDriver(head + " 11 sr\n"));
    // Major 2 among the character devices is the pseudo-terminals, not the floppy driver.
    EXPECT_FALSE(listsFloppyDriver("Character devices:\n  2 fd\n\nBlock devices:\n  8 sd\n"));
    EXPECT_FALSE(listsFloppyDriver(""));
}

// The expected text for a missing drive depends on the machine running the test, because
// floppyDriverLoaded looks at the real system.
TEST(LinuxFloppy, OpeningWhatIsNoDriveSaysWhy) {
    // Without the driver the missing drive is the driver's absence, and how to load it.
    EXPECT_EQ(openFailure("/dev/fd9-n52fd-missing"),
              "/dev/fd9-n52fd-missing: " +
                  (floppyDriverLoaded() ? std::string("no such drive (the floppy driver's drives are /dev/fd0 to /dev/fd7)")
                                        : noDriver));
    // A path that exists but is no floppy drive gets a different message from a missing one,
    // whether it is a device or, as below, a plain file.
    EXPECT_EQ(openFailure("/dev/null"), "/dev/null: not a drive of the Linux floppy driver");
    TemporaryFolder folder;
    const std::string file = folder.file("disk.img");
    writeFileBytes(file, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(openFailure(file), file + ": not a drive of the Linux floppy driver");
}

TEST(LinuxFloppy, DriveNamesGoToTheFloppyOpener) {
    EXPECT_TRUE(namesFloppyDrive("/dev/fd7"));  // absent here: still a drive's name
    EXPECT_TRUE(namesFloppyDrive("/dev/fd0u1440"));
    EXPECT_FALSE(namesFloppyDrive("/dev/null"));
    // The prefix alone is not enough: a drive number has to follow, as in fd7 or fd0u1440.
    EXPECT_FALSE(namesFloppyDrive("/dev/fd"));
    EXPECT_FALSE(namesFloppyDrive("disk.d88"));
    TemporaryFolder folder;
    EXPECT_FALSE(namesFloppyDrive(folder.path()));
}

}  // namespace

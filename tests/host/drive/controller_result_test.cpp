/*
 * Pins the translation of a floppy command's outcome into a single BIOS result code. The
 * parameterised table feeds reply bytes and a residue to controllerResult, first with one
 * condition at a time and then with several at once, which fixes their order of precedence. The
 * plain tests cover outcomes where the driver gives no full reply, the two-byte replies of seek
 * and recalibrate, and the errno values that refusedCommandResult translates.
 */
#include "host/drive/controller_result.h"

#include "disk/disk_bios.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <vector>

namespace {

struct StatusCase {
    const char* name;
    std::vector<std::uint8_t> reply;  // ST0 ST1 ST2 C H R N
    // Bytes that were asked for but not moved. It settles what an end of cylinder means: with
    // residue 0 the transfer was complete and the result is 0x00, with 256 left it is 0x30.
    std::size_t residue;
    std::uint8_t result;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of a
// dump of its bytes.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class ControllerStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ControllerStatus, BecomesOneResultCode) {
    FloppyCommand command;
    command.reply = GetParam().reply;
    command.residue = GetParam().residue;
    // The 7 is the number of reply bytes expected. The ShortReply case brings only two and becomes
    // 0x90, although both bytes are zero.
    EXPECT_EQ(controllerResult(command, 7), GetParam().result);
}

// The top two bits of ST0 give the way a command ended, and 01 is an abnormal end. The table
// writes the other two endings out as 0x80 and 0xC0.
constexpr std::uint8_t abnormal = 0x40;

// Each status bit alone, then the pairs where one must win.
INSTANTIATE_TEST_SUITE_P(
    BitByBit, ControllerStatus,
    ::testing::Values(StatusCase{"Normal", {0x00, 0, 0, 1, 0, 2, 1}, 0, 0x00},
                      StatusCase{"EndOfCylinderAtTheLastSector", {abnormal, 0x80, 0, 1, 0, 2, 1}, 0, 0x00},
                      StatusCase{"EndOfCylinderWithBytesLeft", {abnormal, 0x80, 0, 1, 0, 2, 1}, 256, 0x30},
                      StatusCase{"ControlMark", {0x00, 0, 0x40, 1, 0, 2, 1}, 0, 0x10},
                      StatusCase{"ControlMarkAbnormalEnd", {abnormal, 0, 0x40, 1, 0, 2, 1}, 0, 0x10},
                      StatusCase{"NotReady", {abnormal | 0x08, 0, 0, 1, 0, 1, 1}, 0, 0x60},
                      StatusCase{"ReadyChanged", {0xC0, 0, 0, 1, 0, 1, 1}, 0, 0x60},
                      StatusCase{"InvalidCommand", {0x80, 0, 0, 1, 0, 1, 1}, 0, 0x80},
                      StatusCase{"AbnormalWithoutAReason", {abnormal, 0, 0, 1, 0, 1, 1}, 0, 0x80},
                      StatusCase{"EquipmentCheck", {abnormal | 0x10, 0, 0, 1, 0, 1, 1}, 0, 0x40},
                      StatusCase{"NotWritable", {abnormal, 0x02, 0, 1, 0, 1, 1}, 0, 0x70},
                      StatusCase{"IdCrc", {abnormal, 0x20, 0, 1, 0, 1, 1}, 0, 0xA0},
                      StatusCase{"DataCrc", {abnormal, 0x20, 0x20, 1, 0, 1, 1}, 0, 0xB0},
                      StatusCase{"Overrun", {abnormal, 0x10, 0, 1, 0, 1, 1}, 0, 0x50},
                      StatusCase{"NoData", {abnormal, 0x04, 0, 1, 0, 1, 1}, 0, 0xC0},
                      StatusCase{"WrongCylinder", {abnormal, 0x04, 0x10, 1, 0, 1, 1}, 0, 0xC0},
                      StatusCase{"BadCylinder", {abnormal, 0x04, 0x02, 1, 0, 1, 1}, 0, 0xD0},
                      StatusCase{"NoIdMark", {abnormal, 0x01, 0, 1, 0, 1, 1}, 0, 0xE0},
                      StatusCase{"NoDataMark", {abnormal, 0x01, 0x01, 1, 0, 1, 1}, 0, 0xF0},
                      // A sector not found behind a bad ID is the ID's CRC error.
                      StatusCase{"IdCrcBeforeNoData", {abnormal, 0x24, 0, 1, 0, 1, 1}, 0, 0xA0},
                      StatusCase{"NotReadyBeforeAll", {abnormal | 0x18, 0x37, 0x33, 1, 0, 1, 1}, 0, 0x60},
                      StatusCase{"TabBeforeCrc", {abnormal, 0x22, 0x20, 1, 0, 1, 1}, 0, 0x70},
                      StatusCase{"CrcBeforeEndOfCylinder", {abnormal, 0xA0, 0x60, 1, 0, 1, 1}, 256, 0xB0},
                      StatusCase{"ShortReply", {0x00, 0x00}, 0, 0x90}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControllerStatus, DriverOutcomesWithoutAReply) {
    FloppyCommand command;
    command.hardFailure = true;
    // No reply bytes are set, so the driver's flags alone decide. A disk change, set next,
    // outranks the hard failure.
    EXPECT_EQ(controllerResult(command, 7), biosResult::timeOut);
    command.diskChanged = true;
    EXPECT_EQ(controllerResult(command, 7), biosResult::notReady);
    // The driver's record of a command it gave up on shows no disk-change
    // line; where the status just before showed it, the disk is gone.
    command.diskChanged = false;
    // The third argument carries what the drive status showed before the command. It gives the
    // same result as the diskChanged flag that was just cleared.
    EXPECT_EQ(controllerResult(command, 7, true), biosResult::notReady);

    // A seek or recalibrate answers ST0 and the cylinder only.
    FloppyCommand seek;
    // 0x20 is the seek-end bit. The 0x70 further down adds the abnormal end 0x40 and the equipment
    // check 0x10 to it.
    seek.reply = {0x20, 5};
    EXPECT_EQ(controllerResult(seek, 2), biosResult::ok);
    seek.reply = {0x70, 5};
    EXPECT_EQ(controllerResult(seek, 2), biosResult::equipmentCheck);
    // One byte where two are expected counts as a time out, even though the ST0 that did arrive
    // reports a good seek.
    seek.reply = {0x20};
    EXPECT_EQ(controllerResult(seek, 2), biosResult::timeOut);
}

// Here the system call itself failed, so there are no status bytes to judge and errno alone picks
// the code. A missing device is a drive not ready, EIO and EINTR are time outs, and the remaining
// two values fall to the general error.
TEST(ControllerStatus, RefusalsOfTheSystem) {
    EXPECT_EQ(refusedCommandResult(ENXIO), biosResult::notReady);
    EXPECT_EQ(refusedCommandResult(ENODEV), biosResult::notReady);
    EXPECT_EQ(refusedCommandResult(EIO), biosResult::timeOut);
    EXPECT_EQ(refusedCommandResult(EINTR), biosResult::timeOut);
    EXPECT_EQ(refusedCommandResult(EINVAL), biosResult::otherError);
    EXPECT_EQ(refusedCommandResult(EOPNOTSUPP), biosResult::otherError);
}

}  // namespace

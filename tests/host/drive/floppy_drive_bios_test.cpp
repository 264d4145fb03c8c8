/*
 * Drives FloppyDriveBios against a model controller that holds a small formatted disk and logs
 * every command it gets. A test usually builds a DriveRig, sets faults on the model through a raw
 * pointer, makes a BIOS call with request() and then compares three things: the result code, the
 * buffer and the logged commands. The drive remembers where its head is and whether the driver
 * gave up, so calls within one test build on each other and their order matters. The last test
 * puts the drive into ImageDiskBios and reaches it through the request functions the viewer uses.
 */
#include "host/drive/floppy_drive_bios.h"

#include "disk/disk_request.h"
#include "doubles/model_floppy_controller.h"
#include "host/images/image_disk_bios.h"
#include "host/image_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Buffers are filled with this before a call, so that bytes the drive must not touch can be
// recognised afterwards.
constexpr std::uint8_t untouched = 0xEE;

// Builds a call with the size that fits the track: cylinder 0 head 0 is FM with 128-byte sectors,
// the rest MFM with 256. A length of 0 stands for that default, so this helper cannot make a call
// of length zero.
BiosCall request(std::uint8_t command, unsigned cylinder, unsigned head, unsigned sector, std::uint8_t* buffer,
                 std::uint16_t length = 0) {
    BiosCall call;
    call.command = command;
    // The same for every call. The unit 1 seen in the logged commands comes from the drive's
    // constructor and not from here.
    call.unit = 0x90;
    call.cylinder = static_cast<std::uint8_t>(cylinder);
    call.head = static_cast<std::uint8_t>(head);
    call.sector = static_cast<std::uint8_t>(sector);
    const bool fm = cylinder == 0 && head == 0;
    call.sizeCode = fm ? 0 : 1;
    call.length = length != 0 ? length : (fm ? 128 : 256);
    call.buffer = buffer;
    return call;
}

// A drive on unit 1 of its controller, the model disk formatted on its
// first three cylinders.
struct DriveRig {
    // Not owned: the controller belongs to the drive, so this pointer is good only as long as the
    // drive lives.
    ModelFloppyController* model = nullptr;
    std::unique_ptr<FloppyDriveBios> drive;

    explicit DriveRig(bool writeProtect = false) {
        auto controller = std::make_unique<ModelFloppyController>(smallN5200Disk(3), 1);
        // Has to be taken before the next line, which moves the controller away and leaves the
        // unique_ptr empty.
        model = controller.get();
        drive = std::make_unique<FloppyDriveBios>("/dev/fd1", std::move(controller), 1, writeProtect);
    }

    // The bytes of every command sent, in order.
    std::vector<Bytes> sent() const {
        std::vector<Bytes> commands;
        for (const LoggedCommand& command : model->log) commands.push_back(command.bytes);
        return commands;
    }

    // Finds commands by operation alone. The mask removes the flag bits, so an MFM read sent as
    // 0x46 and an FM read sent as 0x06 are both found as reads.
    std::vector<LoggedCommand> commandsWith(std::uint8_t operation) const {
        std::vector<LoggedCommand> found;
        for (const LoggedCommand& command : model->log)
            if ((command.bytes[0] & fdc::operationMask) == operation) found.push_back(command);
        return found;
    }
};

// Every BIOS command the viewer sends, and the controller commands it becomes:
// the first after the drive is opened brings the head to track 0 before
// any seek counts steps from there.
struct CommandCase {
    const char* name;
    std::uint8_t biosCommand;
    unsigned cylinder, head, sector;
    std::vector<Bytes> commands;  // in the order sent
    std::size_t dataLength;       // of the last one
    FloppyTransfer transfer;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class DriveCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DriveCommands, BecomeTheControllersCommandsInTheTracksRecording) {
    const CommandCase& c = GetParam();
    DriveRig rig;
    // One sector's room is enough even for the diagnostic read that moves 768 bytes, because only
    // the sector asked for is handed over.
    Bytes buffer(256, 0x5A);
    rig.drive->call(request(c.biosCommand, c.cylinder, c.head, c.sector, buffer.data()));

    // Must stop the test on a mismatch, since the loop indexes the log by the number of commands
    // expected and back() needs at least one.
    ASSERT_EQ(rig.model->log.size(), c.commands.size());
    for (std::size_t i = 0; i < c.commands.size(); ++i) EXPECT_EQ(rig.model->log[i].bytes, c.commands[i]) << i;
    const LoggedCommand& last = rig.model->log.back();
    EXPECT_EQ(last.length, c.dataLength);
    EXPECT_EQ(last.transfer, c.transfer);
    EXPECT_TRUE(last.interrupt);
    // Initialize is the one case without a transfer; it sends a recalibrate only, for which rate
    // and track are not compared.
    if (c.transfer != FloppyTransfer::none) {
        // Both recordings go at the one rate code of the 8-inch clock: FM
        // 250 kbit/s, MFM 500 kbit/s.
        EXPECT_EQ(last.rate, fdc::rate500);
        // The driver's own disk check can hang it when a disk is pulled; the
        // change line is asked before instead.
        EXPECT_FALSE(last.needDisk);
        EXPECT_TRUE(last.needSeek);
        EXPECT_EQ(last.track, c.cylinder);
    }
}

// The operation byte is the BIOS command without its seek flag 0x10: 0x56 becomes 0x46 and 0xD6
// becomes 0xC6. In ReadMfm the second byte is head 1 shifted left by two plus unit 1, so 0x05. The
// last-sector byte repeats the sector number, which ends the transfer after the sector asked for.
// Cases on cylinder 0 show no seek, because the recalibrate has already put the head there.
INSTANTIATE_TEST_SUITE_P(
    EveryBiosOperation, DriveCommands,
    ::testing::Values(
        CommandCase{"ReadFm", 0x16, 0, 0, 5,
                    {{0x07, 0x01}, {0x04, 0x01}, {0x06, 0x01, 0, 0, 5, 0, 5, 0x07, 0x80}}, 128,
                    FloppyTransfer::read},
        CommandCase{"ReadMfm", 0x56, 2, 1, 7,
                    {{0x07, 0x01}, {0x0F, 0x05, 2}, {0x04, 0x05}, {0x46, 0x05, 2, 1, 7, 1, 7, 0x0E, 0xFF}}, 256,
                    FloppyTransfer::read},
        CommandCase{"ReadMultiTrack", 0xD6, 1, 0, 1,
                    {{0x07, 0x01}, {0x0F, 0x01, 1}, {0x04, 0x01}, {0xC6, 0x01, 1, 0, 1, 1, 1, 0x0E, 0xFF}}, 256,
                    FloppyTransfer::read},
        CommandCase{"WriteFm", 0x15, 0, 0, 26,
                    {{0x07, 0x01}, {0x04, 0x01}, {0x05, 0x01, 0, 0, 26, 0, 26, 0x07, 0x80}}, 128,
                    FloppyTransfer::write},
        CommandCase{"WriteMfm", 0x55, 1, 1, 2,
                    {{0x07, 0x01}, {0x0F, 0x05, 1}, {0x04, 0x05}, {0x45, 0x05, 1, 1, 2, 1, 2, 0x0E, 0xFF}}, 256,
                    FloppyTransfer::write},
        CommandCase{"WriteDeleted", 0x59, 2, 0, 9,
                    {{0x07, 0x01}, {0x0F, 0x01, 2}, {0x04, 0x01}, {0x49, 0x01, 2, 0, 9, 1, 9, 0x0E, 0xFF}}, 256,
                    FloppyTransfer::write},
        // The diagnostic read takes the track from the index up to the sector.
        CommandCase{"DiagnosticMfm", 0x52, 1, 0, 3,
                    {{0x07, 0x01}, {0x0F, 0x01, 1}, {0x04, 0x01}, {0x42, 0x01, 1, 0, 3, 1, 3, 0x0E, 0xFF}}, 3 * 256,
                    FloppyTransfer::read},
        CommandCase{"DiagnosticFm", 0x12, 0, 0, 2,
                    {{0x07, 0x01}, {0x04, 0x01}, {0x02, 0x01, 0, 0, 2, 0, 2, 0x07, 0x80}}, 2 * 128,
                    FloppyTransfer::read},
        CommandCase{"Initialize", 0x03, 0, 0, 0, {{0x07, 0x01}}, 0, FloppyTransfer::none}),
    [](const auto& info) { return std::string(info.param.name); });

// The drive has to track the head's cylinder across calls, and a call without the seek flag must
// not move it.
TEST(FloppyDrive, SeeksOnlyWhenTheHeadIsElsewhereOrTheCallAsksForIt) {
    DriveRig rig;
    Bytes buffer(256);
    rig.drive->call(request(0x56, 1, 0, 1, buffer.data()));
    rig.drive->call(request(0x56, 1, 1, 2, buffer.data()));
    EXPECT_EQ(rig.commandsWith(fdc::seek).size(), 1u);  // the same cylinder, the other head

    // Without the seek flag the head stays where it is, and the IDs there
    // are of another cylinder.
    BiosCall noSeek = request(0x46, 2, 0, 1, buffer.data());
    // 0x46 is 0x56 without the seek flag. The head is still on cylinder 1, whose IDs cannot match
    // the cylinder 2 asked for.
    EXPECT_EQ(rig.drive->call(noSeek), biosResult::noData);
    EXPECT_EQ(rig.commandsWith(fdc::seek).size(), 1u);
    // The same sector with the flag set: now the head moves and the read succeeds, so it was the
    // missing seek that made the last call fail.
    EXPECT_EQ(rig.drive->call(request(0x56, 2, 0, 1, buffer.data())), biosResult::ok);
    EXPECT_EQ(rig.model->headCylinder, 2u);
}

TEST(FloppyDrive, ReadsTheSectorsDataAndOnlyAsManyBytesAsAsked) {
    DriveRig rig;
    Bytes buffer(256, untouched);
    ASSERT_EQ(rig.drive->call(request(0x16, 0, 0, 5, buffer.data())), biosResult::ok);
    const Bytes expected = sectorPattern(0, 0, 5, 128);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    // The sector on the FM track has 128 bytes, so the second half of the buffer must keep its
    // fill.
    EXPECT_TRUE(std::all_of(buffer.begin() + 128, buffer.end(), [](std::uint8_t b) { return b == untouched; }));

    ASSERT_EQ(rig.drive->call(request(0x56, 2, 1, 26, buffer.data())), biosResult::ok);
    EXPECT_EQ(buffer, sectorPattern(2, 1, 26, 256));
}

// One fault of the disk, drive or machine, and the result code it gives.
struct ResultCase {
    const char* name;
    std::uint8_t biosCommand;
    unsigned cylinder, head, sector;
    // Changes the model after the rig is built and before the call, so the fault is there from the
    // first command on.
    std::function<void(ModelFloppyController&)> fault;
    std::uint8_t result;
    // Whether the sector's bytes must reach the buffer. That can be so for a result other than ok:
    // a deleted mark and a data CRC error still deliver the data.
    bool dataHandedOver;
    // 0 leaves the length to request(). The one case that sets 512 asks for twice what the sector
    // holds.
    std::uint16_t length = 0;
};

void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }

class DriveResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(DriveResults, GiveTheDesignsResultCodeOneForOne) {
    const ResultCase& c = GetParam();
    DriveRig rig;
    c.fault(*rig.model);
    // Large enough for the longest request in the table, 512 bytes.
    Bytes buffer(512, untouched);
    EXPECT_EQ(rig.drive->call(request(c.biosCommand, c.cylinder, c.head, c.sector, buffer.data(), c.length)),
              c.result);
    const std::size_t size = c.cylinder == 0 && c.head == 0 ? 128 : 256;
    if (c.dataHandedOver) {
        Bytes expected = sectorPattern(c.cylinder, c.head, c.sector, size);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    } else if ((c.biosCommand & 0x0F) == 0x06) {
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == untouched; }));
    }
}

// Stands for no fault. An empty std::function would throw when the test calls it.
void none(ModelFloppyController&) {}

// Most rows break one thing and expect the one code for it. Where two conditions meet, the row
// fixes which wins: with no disk inserted the answer is not ready, even if the seek stopped short
// or the write-protect tab reads as set. The status values given to sectors are the result codes
// themselves, for example 0xB0 for a data CRC error.
INSTANTIATE_TEST_SUITE_P(
    EveryResultCode, DriveResults,
    ::testing::Values(
        ResultCase{"Good", 0x56, 1, 0, 4, none, biosResult::ok, true},
        ResultCase{"DeletedMark", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) { m.disk().sector(1, 0, 4)->deleted = true; },
                   biosResult::controlMark, true},
        ResultCase{"DeletedMarkOnAControllerThatStopsBeforeItsData", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) {
                       m.disk().sector(1, 0, 4)->deleted = true;
                       // The model then ends the read at the mark without moving data, so the
                       // drive has to fetch the sector in another way to deliver it with the same
                       // result.
                       m.stopsBeforeDeletedData = true;
                   },
                   biosResult::controlMark, true},
        ResultCase{"DataCrc", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) { m.disk().sector(1, 0, 4)->status = 0xB0; },
                   biosResult::dataCrcError, true},
        ResultCase{"IdCrc", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) { m.disk().sector(1, 0, 4)->status = 0xA0; },
                   biosResult::idCrcError, false},
        ResultCase{"MissingSector", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) {
                       auto& sectors = m.disk().track(1, 0)->sectors;
                       // Removes the fourth entry, which is record 4, the sector this case asks
                       // for. The rest of the track stays readable, so the result is no data and
                       // not a missing ID mark.
                       sectors.erase(sectors.begin() + 3);
                   },
                   biosResult::noData, false},
        ResultCase{"WrongCylinderInTheId", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) { m.disk().sector(1, 0, 4)->cylinder = 9; }, biosResult::noData,
                   false},
        ResultCase{"BadCylinder", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) { m.disk().sector(1, 0, 4)->cylinder = 0xFF; },
                   biosResult::badCylinder, false},
        ResultCase{"NoDataMark", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) { m.disk().sector(1, 0, 4)->status = 0xF0; },
                   biosResult::missingDataMark, false},
        ResultCase{"UnformattedTrack", 0x56, 5, 0, 1, none, biosResult::missingIdMark, false},
        ResultCase{"FmAskedOnAnMfmTrack", 0x16, 1, 0, 1, none, biosResult::missingIdMark, false},
        ResultCase{"MfmAskedOnTheFmTrack", 0x56, 0, 0, 1, none, biosResult::missingIdMark, false},
        ResultCase{"NoDisk", 0x56, 1, 0, 4, [](ModelFloppyController& m) { m.diskInserted = false; },
                   biosResult::notReady, false},
        ResultCase{"SeekStopsShort", 0x56, 1, 0, 4, [](ModelFloppyController& m) { m.seeksStopShort = true; },
                   biosResult::equipmentCheck, false},
        ResultCase{"SeekStopsShortOnAnEmptyDrive", 0x56, 1, 1, 4,
                   [](ModelFloppyController& m) {
                       // Two faults at once. The failed seek alone would be an equipment check, as
                       // in the case before, but the empty drive explains it and comes first.
                       m.seeksStopShort = true;
                       m.diskInserted = false;
                   },
                   biosResult::notReady, false},
        ResultCase{"DriveNotReady", 0x56, 1, 0, 4, [](ModelFloppyController& m) { m.readyLine = false; },
                   biosResult::notReady, false},
        ResultCase{"DriveFault", 0x56, 1, 0, 4, [](ModelFloppyController& m) { m.driveFault = true; },
                   biosResult::equipmentCheck, false},
        ResultCase{"Overrun", 0x56, 1, 0, 4, [](ModelFloppyController& m) { m.overruns = 1; },
                   biosResult::overrun, false},
        ResultCase{"MoreThanTheSectorHolds", 0x56, 1, 0, 4, none, biosResult::endOfCylinder, false, 512},
        ResultCase{"NoInterrupt", 0x56, 1, 0, 4, [](ModelFloppyController& m) { m.noInterrupt = true; },
                   biosResult::timeOut, false},
        ResultCase{"DriverResetTheController", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) { m.refuseWith = EIO; }, biosResult::timeOut, false},
        ResultCase{"DriverRefusedTheCommand", 0x56, 1, 0, 4,
                   [](ModelFloppyController& m) { m.refuseWith = EINVAL; }, biosResult::otherError, false},
        ResultCase{"WriteProtectTab", 0x55, 1, 0, 4, [](ModelFloppyController& m) { m.writeProtectTab = true; },
                   biosResult::notWritable, false},
        // An empty drive shows the tab as set, but it is the missing disk that counts.
        ResultCase{"WriteWithNoDisk", 0x55, 1, 0, 4, [](ModelFloppyController& m) { m.diskInserted = false; },
                   biosResult::notReady, false},
        ResultCase{"WriteOverrun", 0x55, 1, 0, 4, [](ModelFloppyController& m) { m.overruns = 1; },
                   biosResult::overrun, false},
        ResultCase{"InitializeWithoutTrackZero", 0x03, 0, 0, 0,
                   [](ModelFloppyController& m) { m.trackZeroFound = false; }, biosResult::equipmentCheck, false},
        ResultCase{"UnknownOperation", 0x57, 1, 0, 4, none, biosResult::equipmentCheck, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FloppyDrive, DeletedMarkIsReadAgainAsDeletedOnlyWhenTheDataDidNotCome) {
    // When the controller delivers data along with the mark, one read is enough. When it stops
    // first, the drive adds exactly one read for deleted data; the caller sees the same code both
    // times.
    for (bool stops : {false, true}) {
        DriveRig rig;
        rig.model->disk().sector(1, 0, 4)->deleted = true;
        rig.model->stopsBeforeDeletedData = stops;
        Bytes buffer(256);
        EXPECT_EQ(rig.drive->call(request(0x56, 1, 0, 4, buffer.data())), biosResult::controlMark);
        EXPECT_EQ(rig.commandsWith(fdc::readDeletedData).size(), stops ? 1u : 0u) << stops;
        EXPECT_EQ(rig.commandsWith(fdc::readData).size(), 1u);
    }
}

TEST(FloppyDrive, FailedReadIsSentOnceTheCallerDecidesTheRest) {
    DriveRig rig;
    // Scripts two reads of the sector: the first fails with byte 3 damaged, the second is good.
    rig.model->flaky(1, 0, 4, {{false, 3}, {true, 0}});
    Bytes buffer(256);
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 0, 4, buffer.data())), biosResult::dataCrcError);
    // A single read on the disk shows that the drive does not retry by itself, which leaves the
    // number of tries to its caller.
    EXPECT_EQ(rig.model->reads(1, 0, 4), 1u);
    Bytes damaged = sectorPattern(1, 0, 4, 256);
    damaged[3] ^= 0xFF;
    // The damaged bytes are handed over together with the error, so a caller can still keep what
    // was read.
    EXPECT_EQ(buffer, damaged);
    // The next try of the same sector reads well.
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 0, 4, buffer.data())), biosResult::ok);
    EXPECT_EQ(buffer, sectorPattern(1, 0, 4, 256));
}

TEST(FloppyDrive, DiagnosticReadHandsOverTheSectorBehindABadIdOrCrc) {
    // The two values serve both as the sector's status in the model and as the result code
    // expected, an ID CRC error and a data CRC error.
    for (std::uint8_t fault : {std::uint8_t{0xA0}, std::uint8_t{0xB0}}) {
        DriveRig rig;
        rig.model->disk().sector(2, 1, 6)->status = fault;
        Bytes buffer(256, untouched);
        EXPECT_EQ(rig.drive->call(request(0x56, 2, 1, 6, buffer.data())), fault);
        // Sends the head back to track 0 before the diagnostic read. No data moves, so the null
        // buffer is never needed.
        rig.drive->call(request(0x03, 0, 0, 0, nullptr));
        // The plain read has already delivered the data in the 0xB0 round. Without a new fill the
        // last check could pass on those old bytes.
        std::fill(buffer.begin(), buffer.end(), untouched);
        EXPECT_EQ(rig.drive->call(request(0x52, 2, 1, 6, buffer.data())), fault);
        EXPECT_EQ(buffer, sectorPattern(2, 1, 6, 256)) << int(fault);
    }
}

TEST(FloppyDrive, WritesLayTheMarkAskedForAndReadBack) {
    DriveRig rig;
    Bytes data(256, 0x31);
    ASSERT_EQ(rig.drive->call(request(0x59, 1, 1, 8, data.data())), biosResult::ok);
    // Command 0x59 writes the data with a deleted mark. Reading it back therefore gives
    // controlMark and not ok, although the data is intact.
    EXPECT_TRUE(rig.model->disk().sector(1, 1, 8)->deleted);
    Bytes buffer(256);
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 1, 8, buffer.data())), biosResult::controlMark);
    EXPECT_EQ(buffer, data);

    ASSERT_EQ(rig.drive->call(request(0x55, 1, 1, 8, data.data())), biosResult::ok);
    // The plain write 0x55 has replaced the deleted mark, so the same sector now reads as ok.
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 1, 8, buffer.data())), biosResult::ok);

    // A sector without a data field takes a write and is whole again.
    rig.model->disk().sector(1, 1, 9)->status = 0xF0;
    ASSERT_EQ(rig.drive->call(request(0x55, 1, 1, 9, data.data())), biosResult::ok);
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 1, 9, buffer.data())), biosResult::ok);
    EXPECT_EQ(buffer, data);

    // A shorter transfer: the controller fills the sector with zeros.
    ASSERT_EQ(rig.drive->call(request(0x55, 1, 1, 10, data.data(), 100)), biosResult::ok);
    Bytes expected(256, 0x00);
    std::fill_n(expected.begin(), 100, 0x31);
    // Looks at the model's disk and not at a read: 100 bytes of data followed by 156 zeros, with
    // nothing left of the sector's former contents.
    EXPECT_EQ(rig.model->disk().sector(1, 1, 10)->data, expected);
}

// The IDs of a format, four bytes a sector.
Bytes formatIds(unsigned cylinder, unsigned head, std::vector<unsigned> records, std::uint8_t sizeCode) {
    // Each record adds C, H, R and N, in the order given. Nothing is sorted or checked, so a test
    // can lay down any interleave or leave records out.
    Bytes ids;
    for (const unsigned record : records)
        ids.insert(ids.end(), {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                               static_cast<std::uint8_t>(record), sizeCode});
    return ids;
}

// A format has no sector to name, so the filler byte travels in the sector field. The call points
// into ids without owning it, so ids must outlive the call. An empty list would get request()'s
// default length.
BiosCall formatRequest(unsigned cylinder, unsigned head, Bytes& ids, std::uint8_t fill) {
    const bool fm = cylinder == 0 && head == 0;
    BiosCall call = request(fm ? 0x1D : 0x5D, cylinder, head, fill, ids.data(), static_cast<std::uint16_t>(ids.size()));
    return call;
}

TEST(FloppyDrive, FormatLaysDownTheIdsGivenInTheTracksRecordingWithTheLayoutsGap) {
    DriveRig rig;
    // The FM track and an MFM one, the IDs in an order of their own and one left out.
    Bytes fmIds = formatIds(0, 0, {1, 3, 2}, 0);
    ASSERT_EQ(rig.drive->call(formatRequest(0, 0, fmIds, 0x40)), biosResult::ok);
    Bytes mfmIds = formatIds(2, 1, {26, 1, 7}, 1);
    ASSERT_EQ(rig.drive->call(formatRequest(2, 1, mfmIds, 0xE5)), biosResult::ok);

    const std::vector<LoggedCommand> formats = rig.commandsWith(fdc::formatTrack);
    // The entries are indexed below, so a missing command has to end the test here.
    ASSERT_EQ(formats.size(), 2u);
    // After the operation and unit come the size code, the number of sectors, the gap and the
    // filler. The count 3 is the 12 bytes of IDs divided by 4, and the gap differs between FM,
    // 0x1B, and MFM, 0x36.
    EXPECT_EQ(formats[0].bytes, (Bytes{0x0D, 0x01, 0, 3, 0x1B, 0x40}));
    EXPECT_EQ(formats[1].bytes, (Bytes{0x4D, 0x05, 1, 3, 0x36, 0xE5}));
    for (const LoggedCommand& format : formats) {
        EXPECT_EQ(format.transfer, FloppyTransfer::write);
        // For a format the data sent to the controller is the ID list, 3 times 4 bytes, and not
        // the sectors' contents.
        EXPECT_EQ(format.length, 12u);
        EXPECT_EQ(format.rate, fdc::rate500);
        EXPECT_TRUE(format.interrupt);
        EXPECT_TRUE(format.needSeek);
    }
    EXPECT_EQ(formats[1].track, 2u);

    // The tracks hold those IDs in that order, each with a data field of filler.
    const TrackRecord& fm = *rig.model->disk().track(0, 0);
    ASSERT_EQ(fm.sectors.size(), 3u);
    // The second sector on the track is record 3, as in the list 1, 3, 2, so the order on the disk
    // is the caller's.
    EXPECT_EQ(fm.sectors[1].record, 3);
    EXPECT_EQ(fm.sectors[1].recording, Recording::Fm);
    Bytes buffer(256, untouched);
    EXPECT_EQ(rig.drive->call(request(0x56, 2, 1, 7, buffer.data())), biosResult::ok);
    EXPECT_EQ(buffer, Bytes(256, 0xE5));
    // Record 2 was left out of the list. The sector that was there before is gone, because a
    // format replaces the whole track.
    EXPECT_EQ(rig.drive->call(request(0x56, 2, 1, 2, buffer.data())), biosResult::noData);
    // A write then fills a sector, and the rest keep the filler.
    Bytes data(128, 0x31);
    ASSERT_EQ(rig.drive->call(request(0x15, 0, 0, 3, data.data())), biosResult::ok);
    EXPECT_EQ(rig.drive->call(request(0x16, 0, 0, 3, buffer.data())), biosResult::ok);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 128), data);
    EXPECT_EQ(rig.drive->call(request(0x16, 0, 0, 2, buffer.data())), biosResult::ok);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 128), Bytes(128, 0x40));

    // A list that is not whole IDs, or too many for the count byte, is not sent.
    Bytes ragged(10, 0);
    // Ten bytes are two and a half IDs.
    EXPECT_EQ(rig.drive->call(formatRequest(1, 0, ragged, 0x40)), biosResult::equipmentCheck);
    Bytes tooMany(256 * 4, 0);
    // 1024 bytes are 256 IDs, one more than the 255 a single count byte can hold.
    EXPECT_EQ(rig.drive->call(formatRequest(1, 0, tooMany, 0x40)), biosResult::equipmentCheck);
    // Still the two from the start of the test: both lists were turned away before a command went
    // out.
    EXPECT_EQ(rig.commandsWith(fdc::formatTrack).size(), 2u);
}

TEST(FloppyDrive, WritableDiskIsAskedOfTheDriveWithoutWriting) {
    DriveRig rig;
    EXPECT_EQ(rig.drive->checkWritable(), biosResult::ok);
    rig.model->writeProtectTab = true;
    EXPECT_EQ(rig.drive->checkWritable(), biosResult::notWritable);
    // The tab is cleared again so that the next answer can come only from the missing disk.
    rig.model->writeProtectTab = false;
    rig.model->diskInserted = false;
    EXPECT_EQ(rig.drive->checkWritable(), biosResult::notReady);
    for (const LoggedCommand& command : rig.model->log) {
        const std::uint8_t operation = command.bytes[0] & fdc::operationMask;
        // Seek and recalibrate are allowed because the head may have to step to clear the
        // disk-change line. Anything that transfers data would fail here.
        EXPECT_TRUE(operation == fdc::senseDriveStatus || operation == fdc::seek || operation == fdc::recalibrate)
            << int(operation);
    }
}

TEST(FloppyDrive, ProtectionStopsTheWriteBeforeTheDriveSeesIt) {
    {
        // The user's option: nothing at all goes to the drive.
        DriveRig rig(true);
        Bytes data(256, 0x31);
        EXPECT_EQ(rig.drive->call(request(0x55, 1, 0, 4, data.data())), biosResult::notWritable);
        EXPECT_EQ(rig.drive->call(request(0x59, 1, 0, 4, data.data())), biosResult::notWritable);
        Bytes ids = formatIds(1, 0, {1}, 1);
        EXPECT_EQ(rig.drive->call(formatRequest(1, 0, ids, 0x40)), biosResult::notWritable);
        // Not even a recalibrate or a status question was sent, so the option is checked before
        // any other step of the call.
        EXPECT_TRUE(rig.model->log.empty());
        Bytes buffer(256);
        // The option holds back writes and formats only; the same drive still reads.
        EXPECT_EQ(rig.drive->call(request(0x56, 1, 0, 4, buffer.data())), biosResult::ok);
    }
    {
        // The tab: the drive is asked, the write never sent.
        DriveRig rig;
        rig.model->writeProtectTab = true;
        Bytes data(256, 0x31);
        EXPECT_EQ(rig.drive->call(request(0x55, 1, 0, 4, data.data())), biosResult::notWritable);
        // The status question is how the drive learns of the tab. With one of them in the log and
        // no write, the refusal comes from the drive object and not from a failed write command.
        EXPECT_EQ(rig.commandsWith(fdc::senseDriveStatus).size(), 1u);
        EXPECT_TRUE(rig.commandsWith(fdc::writeData).empty());
        Bytes ids = formatIds(1, 0, {1}, 1);
        EXPECT_EQ(rig.drive->call(formatRequest(1, 0, ids, 0x40)), biosResult::notWritable);
        EXPECT_TRUE(rig.commandsWith(fdc::formatTrack).empty());
        EXPECT_EQ(rig.model->disk().sector(1, 0, 4)->data, sectorPattern(1, 0, 4, 256));
    }
}

TEST(FloppyDrive, RecalibratesTwiceForAHeadBeyondTheSeventySeventhStep) {
    DriveRig rig;
    rig.model->trackZeroFound = false;
    // The controller gives up a recalibrate after 77 steps, so a head further in than that needs a
    // second one. The model never finds track 0, so the second fails too and the drive reports it
    // without a third.
    EXPECT_EQ(rig.drive->call(request(0x03, 0, 0, 0, nullptr)), biosResult::equipmentCheck);
    EXPECT_EQ(rig.commandsWith(fdc::recalibrate).size(), 2u);
}

TEST(FloppyDrive, InitializeResetsTheInterfaceOnlyAsFarAsTheDriverWantsAndRecalibrates) {
    DriveRig rig;
    EXPECT_EQ(rig.drive->call(request(0x03, 0, 0, 0, nullptr)), biosResult::ok);
    // The drive does ask for a reset, but the model carries none out, since its driver had not
    // given up. The two counters keep the request and the deed apart.
    EXPECT_EQ(rig.model->resetCalls, 1u);
    EXPECT_EQ(rig.model->resets, 0u);
    EXPECT_EQ(rig.commandsWith(fdc::recalibrate).size(), 1u);
    // Nothing was wrong, so there is nothing to tell.
    EXPECT_TRUE(rig.drive->lastHostError().empty());
    EXPECT_EQ(rig.drive->controllerResets(), 0u);
}

// Shared by the tests below and bound to the rig's device path. A repeated reset adds a count to
// this text.
const std::string resetNotice = "/dev/fd1: the floppy driver had given up on the controller after a time out; it was reset";

TEST(FloppyDrive, AnEmptyDriveIsNotReadyBeforeAnyDataCommandAndADiskPutInIsRead) {
    DriveRig rig;
    rig.model->diskInserted = false;
    Bytes buffer(256, untouched);
    // The disk-change line stays active through a step off the track and back.
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 0, 4, buffer.data())), biosResult::notReady);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == untouched; }));
    EXPECT_TRUE(rig.commandsWith(fdc::readData).empty());
    // The first answer shows the disk-change line active, the head steps away and back, and the
    // second answer still shows it. Only then is the drive taken to be empty.
    EXPECT_EQ(rig.commandsWith(fdc::senseDriveStatus).size(), 2u);
    EXPECT_EQ(rig.model->resets, 0u);

    // A disk put in: the line holds until the head steps, then the read goes on.
    rig.model->diskInserted = true;
    rig.model->diskChangeLatched = true;
    // Leaves only the commands of the next call in the log, so the whole sequence can be compared.
    rig.model->log.clear();
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 0, 4, buffer.data())), biosResult::ok);
    EXPECT_EQ(buffer, sectorPattern(1, 0, 4, 256));
    // The head was left on cylinder 1, so the call opens with the status question. The line is
    // active, the head steps to 0 and back to 1, the second answer is clear and the read follows.
    // No recalibrate is needed because the head's place is still known.
    EXPECT_EQ(rig.sent(), (std::vector<Bytes>{{0x04, 0x01},
                                              {0x0F, 0x01, 0},
                                              {0x0F, 0x01, 1},
                                              {0x04, 0x01},
                                              {0x46, 0x01, 1, 0, 4, 1, 4, 0x0E, 0xFF}}));
    EXPECT_TRUE(rig.drive->lastHostError().empty());
}

TEST(FloppyDrive, ACommandTheDriverGaveUpOnIsATimeOutAndTheControllerIsResetAtOnce) {
    DriveRig rig;
    Bytes buffer(256, untouched);
    // A good read first puts the head on cylinder 1, so the next call needs no seek and the lost
    // interrupt hits the read itself.
    ASSERT_EQ(rig.drive->call(request(0x56, 1, 0, 4, buffer.data())), biosResult::ok);
    // No answer to the read: the driver's time out.
    rig.model->noInterrupt = true;
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 0, 5, buffer.data())), biosResult::timeOut);
    // By the time the call returns, the driver accepts commands again. The reset belongs to the
    // failing call and is not left for the next one.
    EXPECT_FALSE(rig.model->gaveUp);
    EXPECT_EQ(rig.model->resets, 1u);
    EXPECT_EQ(rig.drive->lastHostError(), resetNotice);

    // The reset lost the head's place: track 0 before the next seek.
    rig.model->noInterrupt = false;
    rig.model->log.clear();
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 0, 5, buffer.data())), biosResult::ok);
    EXPECT_EQ(buffer, sectorPattern(1, 0, 5, 256));
    ASSERT_GE(rig.model->log.size(), 2u);
    // The head really is on cylinder 1 already, but after the reset the drive no longer relies on
    // that and starts again from track 0.
    EXPECT_EQ(rig.model->log[0].bytes, (Bytes{0x07, 0x01}));
    EXPECT_EQ(rig.model->log[1].bytes, (Bytes{0x0F, 0x01, 1}));
}

TEST(FloppyDrive, ADriverStuckByAnEarlierTimeOutIsResetAndTheCommandSentAgain) {
    DriveRig rig;
    // Left so by another run: the open's status question meets it.
    rig.model->gaveUp = true;
    // 0 means the driver can be used, although it was stuck when asked: the reset and the second
    // try happen inside this call.
    EXPECT_EQ(rig.drive->checkDriver(), 0);
    EXPECT_EQ(rig.model->resets, 1u);
    EXPECT_EQ(rig.drive->lastHostError(), resetNotice);

    Bytes buffer(256);
    ASSERT_EQ(rig.drive->call(request(0x56, 1, 0, 4, buffer.data())), biosResult::ok);
    // A seek turned away: the reset clears the controller's count of
    // steps, so the head goes to track 0 before the seek is sent again.
    rig.model->gaveUp = true;
    rig.model->log.clear();
    EXPECT_EQ(rig.drive->call(request(0x56, 2, 0, 4, buffer.data())), biosResult::ok);
    EXPECT_EQ(buffer, sectorPattern(2, 0, 4, 256));
    // The first seek is the one turned away. The reset is not a controller command and leaves no
    // entry; after it come the recalibrate, the same seek again, the status question and the read.
    EXPECT_EQ(rig.sent(), (std::vector<Bytes>{{0x0F, 0x01, 2},
                                              {0x07, 0x01},
                                              {0x0F, 0x01, 2},
                                              {0x04, 0x01},
                                              {0x46, 0x01, 2, 0, 4, 1, 4, 0x0E, 0xFF}}));
    // The same notice a second time is counted and not repeated, so a long run still ends with one
    // line.
    EXPECT_EQ(rig.drive->lastHostError(), resetNotice + " (2 times)");
    EXPECT_EQ(rig.drive->controllerResets(), 2u);
}

TEST(FloppyDrive, ADiagnosticReadCutShortIsAFailureAndLeavesTheBufferAlone) {
    DriveRig rig;
    // Applies to a single read, so the second call below meets a healthy controller.
    rig.model->shortReadTracks = 1;
    Bytes buffer(256, untouched);
    // The controller ended normally, but only the first of three sectors moved.
    EXPECT_EQ(rig.drive->call(request(0x52, 1, 0, 3, buffer.data())), biosResult::endOfCylinder);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == untouched; }));
    EXPECT_EQ(rig.drive->call(request(0x52, 1, 0, 3, buffer.data())), biosResult::ok);
    EXPECT_EQ(buffer, sectorPattern(1, 0, 3, 256));
}

TEST(FloppyDrive, RefusedCommandIsKeptForTheEndOfTheRun) {
    DriveRig rig;
    EXPECT_TRUE(rig.drive->lastHostError().empty());
    // The driver refuses with EIO but has not given up, so the message is the plain refusal and
    // not the reset notice.
    rig.model->refuseWith = EIO;
    Bytes buffer(256);
    EXPECT_EQ(rig.drive->call(request(0x56, 1, 0, 4, buffer.data())), biosResult::timeOut);
    EXPECT_EQ(rig.drive->lastHostError(), "/dev/fd1: the floppy driver refused a command: Input/output error");
}

TEST(FloppyDrive, SitsInADriveSlotBesideImagesAndAnswersTheDesignsRequests) {
    ImageDiskBios bios;
    auto controller = std::make_unique<ModelFloppyController>(smallN5200Disk(3), 0);
    // Taken before the move on the next line. The controller then lives inside bios, which keeps
    // this reference valid to the end of the test.
    ModelFloppyController& model = *controller;
    // Slot 2 and unit 0 differ on purpose, so a mix-up of the slot in the request with the
    // controller's unit would show.
    bios.insertDrive(2, std::make_unique<FloppyDriveBios>("/dev/fd0", std::move(controller), 0, false));
    EXPECT_EQ(bios.image(2), nullptr);

    // Drive 2 is the real one; drive 0 is empty.
    Bytes buffer(256, untouched);
    // 0x5602 is the command 0x56 with drive 2 in the low byte, and 0x0003 is head 0, sector 3. The
    // answer carries the result code in its high byte, so the empty drive 0 gives 0x6000 for not
    // ready.
    EXPECT_EQ(readSector(bios, 0x5602, buffer.data(), 1, 0x0003), 0x0000);
    EXPECT_EQ(buffer, sectorPattern(1, 0, 3, 256));
    EXPECT_EQ(readSector(bios, 0x5600, buffer.data(), 1, 0x0003), 0x6000);

    // The reset of the interface, on unit 0x90 whatever the drive, puts the head on track 0.
    model.headCylinder = 30;
    resetDrives(bios);
    EXPECT_EQ(model.headCylinder, 0u);

    // The FM track through the request layer: 128 bytes, the rest kept.
    std::fill(buffer.begin(), buffer.end(), untouched);
    EXPECT_EQ(readSector(bios, 0x5602, buffer.data(), 0, 0x0001), 0x0000);
    Bytes fm = sectorPattern(0, 0, 1, 128);
    EXPECT_TRUE(std::equal(fm.begin(), fm.end(), buffer.begin()));
    EXPECT_EQ(buffer[128], untouched);

    model.disk().sector(1, 0, 3)->deleted = true;
    Bytes data(256, 0x44);
    EXPECT_EQ(writeSector(bios, 0x5902, data.data(), 1, 0x0005), 0x0000);
    // 0x10 in the high byte is the control mark left by the 0x59 write. The data arrives all the
    // same, as the next check shows.
    EXPECT_EQ(readSector(bios, 0x5602, buffer.data(), 1, 0x0005), 0x1000);
    EXPECT_EQ(buffer, data);

    model.refuseWith = EIO;
    // The refusal passes through the request layer as the time-out code 0x90, and the drive's text
    // can then be read from bios.
    EXPECT_EQ(readSector(bios, 0x5602, buffer.data(), 1, 0x0003), 0x9000);
    EXPECT_EQ(bios.lastHostError(), "/dev/fd0: the floppy driver refused a command: Input/output error");
}

}  // namespace

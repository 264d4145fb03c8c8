#include "host/drive/floppy_drive_bios.h"

#include "host/drive/controller_result.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint8_t operationMask = 0x0F;
constexpr std::size_t dataReplyBytes = 7;
constexpr std::size_t positionReplyBytes = 2;
// A recalibrate steps at most 77 times; an 80-track drive may need a second.
constexpr int recalibrateTries = 2;

// What puts anything onto the disk.
bool isWrite(std::uint8_t operation) {
    return operation == biosOperation::writeData || operation == biosOperation::writeDeletedData ||
           operation == biosOperation::formatTrack;
}

constexpr std::size_t idBytes = 4;

bool handsOverData(std::uint8_t result) {
    return result == biosResult::ok || result == biosResult::controlMark || result == biosResult::dataCrcError;
}

std::size_t sectorBytes(std::uint8_t sizeCode) { return std::size_t{128} << (sizeCode & 0x07); }

}  // namespace

FloppyDriveBios::FloppyDriveBios(std::string path, std::unique_ptr<FloppyController> controller, unsigned unit,
                                 bool writeProtect)
    : devicePath(std::move(path)), controller(std::move(controller)), unit(unit & 0x03), userProtect(writeProtect) {}

int FloppyDriveBios::checkDriver() {
    FloppyCommand probe;
    probe.bytes = {fdc::senseDriveStatus, static_cast<std::uint8_t>(unit)};
    return issue(probe);
}

std::uint8_t FloppyDriveBios::call(const BiosCall& call) {
    const std::uint8_t operation = call.command & operationMask;
    const bool mfm = (call.command & biosFlag::mfm) != 0;
    if (operation == biosOperation::initialize) return initialize();
    if (operation != biosOperation::readData && operation != biosOperation::readDiagnostic && !isWrite(operation))
        return biosResult::equipmentCheck;
    // The user's protection holds before anything reaches the drive.
    if (isWrite(operation) && userProtect) return biosResult::notWritable;
    if (call.length == 0 || call.buffer == nullptr) return biosResult::equipmentCheck;
    // A format takes whole IDs, as many as one byte counts.
    if (operation == biosOperation::formatTrack && (call.length % idBytes != 0 || call.length / idBytes > 0xFF))
        return biosResult::equipmentCheck;

    if ((call.command & biosFlag::seek) != 0) {
        if (const std::uint8_t result = moveHead(call.cylinder, call.head); result != biosResult::ok) return result;
    }
    if (const std::uint8_t result = diskReady(call.head, isWrite(operation)); result != biosResult::ok) return result;

    switch (operation) {
    case biosOperation::readData: return readData(call, mfm);
    case biosOperation::readDiagnostic: return readDiagnostic(call, mfm);
    case biosOperation::formatTrack: return formatTrack(call, mfm);
    default: return writeData(call, mfm, operation == biosOperation::writeDeletedData);
    }
}

std::uint8_t FloppyDriveBios::checkWritable(unsigned head) { return diskReady(head, true); }

std::uint8_t FloppyDriveBios::diskReady(unsigned head, bool writing) {
    std::uint8_t st3 = 0;
    if (const std::uint8_t result = senseDrive(head, st3); result != biosResult::ok) return result;
    if (changeLine) {
        if (const std::uint8_t result = stepOffAndBack(head, st3); result != biosResult::ok) return result;
    }
    if ((st3 & fdc::st3Ready) == 0) return biosResult::notReady;
    // The disk's own tab: a write is not even sent.
    if (writing && (st3 & fdc::st3WriteProtected) != 0) return biosResult::notWritable;
    return biosResult::ok;
}

std::uint8_t FloppyDriveBios::moveHead(unsigned cylinder, unsigned head) {
    // A seek counts steps from where the controller thinks the head is;
    // until a recalibrate it may be anywhere.
    if (!calibrated) {
        if (const std::uint8_t result = recalibrate(); result != biosResult::ok) return result;
    }
    if (headCylinder == cylinder) return biosResult::ok;
    const std::uint8_t result = seek(cylinder, head);
    // Short of the cylinder with the disk-change line active: an empty
    // drive (see stepOffAndBack).
    std::uint8_t st3 = 0;
    if (result == biosResult::equipmentCheck && senseDrive(head, st3) == biosResult::ok && changeLine)
        return biosResult::notReady;
    return result;
}

int FloppyDriveBios::issue(FloppyCommand& command) {
    int error = controller->rawCommand(command);
    // A driver that gave up on the controller, in this run or an earlier
    // one, turns every command away until the controller is reset.
    if (error == EIO && resetController(true) == 0) {
        // The reset cleared the controller's count of steps: a seek counts
        // from track 0 again.
        error = 0;
        if ((command.bytes[0] & fdc::operationMask) == fdc::seek) {
            FloppyCommand home = recalibrateCommand();
            error = controller->rawCommand(home);
        }
        if (error == 0) error = controller->rawCommand(command);
    }
    if (error != 0) return error;
    // After a reset the driver puts the head back where it likes.
    if (command.hardFailure) forgetHead();
    if (command.resetNeeded) resetController(true);
    return 0;
}

bool FloppyDriveBios::send(FloppyCommand& command, std::uint8_t& result) {
    const int error = issue(command);
    if (error == 0) return true;
    hostError = devicePath + ": the floppy driver refused a command: " + std::strerror(error);
    forgetHead();
    result = refusedCommandResult(error);
    return false;
}

int FloppyDriveBios::resetController(bool driverGaveUp) {
    forgetHead();
    if (const int error = controller->resetController(); error != 0) {
        hostError = devicePath + ": the floppy driver would not reset the controller: " + std::strerror(error);
        return error;
    }
    if (driverGaveUp) {
        ++resets;
        hostError = devicePath + ": the floppy driver had given up on the controller after a time out; it was reset" +
                    (resets > 1 ? " (" + std::to_string(resets) + " times)" : std::string());
    }
    return 0;
}

void FloppyDriveBios::forgetHead() {
    headCylinder.reset();
    calibrated = false;
}

std::uint8_t FloppyDriveBios::initialize() {
    // The reset of the floppy interface: the controller's, where the
    // driver wants one, and the head back to track 0.
    if (const int error = resetController(false); error != 0) return refusedCommandResult(error);
    return recalibrate();
}

FloppyCommand FloppyDriveBios::recalibrateCommand() const {
    FloppyCommand command;
    command.bytes = {fdc::recalibrate, static_cast<std::uint8_t>(unit)};
    command.interrupt = true;
    return command;
}

std::uint8_t FloppyDriveBios::recalibrate() {
    std::uint8_t result = biosResult::ok;
    for (int attempt = 0; attempt < recalibrateTries; ++attempt) {
        FloppyCommand command = recalibrateCommand();
        forgetHead();
        if (!send(command, result)) return result;
        result = controllerResult(command, positionReplyBytes);
        if (result == biosResult::ok) {
            headCylinder = 0;
            calibrated = true;
            return result;
        }
        if (result != biosResult::equipmentCheck) return result;
    }
    return result;
}

std::uint8_t FloppyDriveBios::seek(unsigned cylinder, unsigned head) {
    FloppyCommand command;
    command.bytes = {fdc::seek, static_cast<std::uint8_t>((head & 1) << 2 | unit), static_cast<std::uint8_t>(cylinder)};
    command.interrupt = true;
    headCylinder.reset();
    std::uint8_t result = biosResult::ok;
    if (!send(command, result)) return result;
    result = controllerResult(command, positionReplyBytes);
    if (result != biosResult::ok) return result;
    // The controller counted its steps to somewhere else.
    if (command.reply[1] != cylinder) return biosResult::equipmentCheck;
    headCylinder = cylinder;
    return result;
}

std::uint8_t FloppyDriveBios::senseDrive(unsigned head, std::uint8_t& st3) {
    FloppyCommand command;
    command.bytes = {fdc::senseDriveStatus, static_cast<std::uint8_t>((head & 1) << 2 | unit)};
    std::uint8_t result = biosResult::ok;
    if (!send(command, result)) return result;
    if (command.hardFailure || command.reply.empty()) return biosResult::timeOut;
    changeLine = command.diskChanged;
    st3 = command.reply[0];
    if ((st3 & fdc::st3Fault) != 0) return biosResult::equipmentCheck;
    return biosResult::ok;
}

std::uint8_t FloppyDriveBios::stepOffAndBack(unsigned head, std::uint8_t& st3) {
    // The disk-change line stays active from the moment a disk comes out
    // until the head steps with one in: step off the track and back, and
    // ask again. Still active, the drive is empty. A seek that comes up
    // short with the line active is an empty drive too: an emulated drive
    // without a disk takes itself for one-sided and does not step with
    // side 1 selected.
    if (!calibrated) {
        if (const std::uint8_t result = recalibrate(); result != biosResult::ok) return result;
    }
    const unsigned track = headCylinder.value_or(0);
    for (const unsigned cylinder : {track == 0 ? 1u : track - 1, track})
        if (const std::uint8_t result = seek(cylinder, head); result != biosResult::ok)
            return result == biosResult::equipmentCheck ? biosResult::notReady : result;
    if (const std::uint8_t result = senseDrive(head, st3); result != biosResult::ok) return result;
    return changeLine ? biosResult::notReady : biosResult::ok;
}

FloppyCommand FloppyDriveBios::dataCommand(std::uint8_t code, const BiosCall& call, bool mfm,
                                           std::uint8_t lastSector) const {
    FloppyCommand command;
    const std::uint8_t sizeCode = call.sizeCode;
    command.bytes = {static_cast<std::uint8_t>(code | (mfm ? fdc::mfm : 0)),
                     static_cast<std::uint8_t>((call.head & 1) << 2 | unit),
                     call.cylinder,
                     call.head,
                     call.sector,
                     sizeCode,
                     lastSector,
                     mfm ? fdc::gapMfm : fdc::gapFm,
                     static_cast<std::uint8_t>(sizeCode == 0 ? 0x80 : 0xFF)};
    command.rate = fdc::rate500;
    command.interrupt = true;
    // Not the driver's own check for a disk: a disk pulled as the command
    // starts hangs the floppy driver of Linux 6.1 inside that check. The
    // change line was asked just before instead.
    command.needDisk = false;
    // Keep the head where the last seek put it, whatever the driver does
    // about a changed disk.
    command.needSeek = headCylinder.has_value();
    command.track = headCylinder.value_or(0);
    return command;
}

std::uint8_t FloppyDriveBios::readData(const BiosCall& call, bool mfm) {
    std::vector<std::uint8_t> buffer(call.length);
    FloppyCommand command = dataCommand(fdc::readData, call, mfm, call.sector);
    command.bytes[0] |= call.command & fdc::multiTrack;
    command.transfer = FloppyTransfer::read;
    command.data = buffer;
    std::uint8_t result = biosResult::ok;
    if (!send(command, result)) return result;
    result = controllerResult(command, dataReplyBytes, changeLine);
    std::size_t residue = command.residue;

    // A controller that stops at a deleted mark before its data: read the
    // sector again as the deleted sector it is.
    if (result == biosResult::controlMark && residue > 0) {
        FloppyCommand deleted = dataCommand(fdc::readDeletedData, call, mfm, call.sector);
        deleted.bytes[0] |= call.command & fdc::multiTrack;
        deleted.transfer = FloppyTransfer::read;
        deleted.data = buffer;
        if (!send(deleted, result)) return result;
        result = controllerResult(deleted, dataReplyBytes, changeLine);
        // Here the control mark means a normal data mark.
        if (result == biosResult::ok) result = biosResult::controlMark;
        else if (result == biosResult::controlMark) result = biosResult::ok;
        residue = deleted.residue;
    }
    if (handsOverData(result))
        std::copy_n(buffer.begin(), buffer.size() - std::min(residue, buffer.size()), call.buffer);
    return result;
}

std::uint8_t FloppyDriveBios::writeData(const BiosCall& call, bool mfm, bool deleted) {
    // A short transfer leaves the controller to fill the sector with zeros.
    std::vector<std::uint8_t> buffer(call.buffer, call.buffer + call.length);
    FloppyCommand command = dataCommand(deleted ? fdc::writeDeletedData : fdc::writeData, call, mfm, call.sector);
    command.bytes[0] |= call.command & fdc::multiTrack;
    command.transfer = FloppyTransfer::write;
    command.data = buffer;
    std::uint8_t result = biosResult::ok;
    if (!send(command, result)) return result;
    return controllerResult(command, dataReplyBytes, changeLine);
}

std::uint8_t FloppyDriveBios::readDiagnostic(const BiosCall& call, bool mfm) {
    // READ TRACK hands over the sectors from the index on, whatever their
    // IDs and CRCs say; on an N5200 track sector R is the R-th of them.
    if (call.sector == 0) return biosResult::noData;
    const std::size_t bytes = sectorBytes(call.sizeCode);
    std::vector<std::uint8_t> buffer(bytes * call.sector);
    FloppyCommand command = dataCommand(fdc::readTrack, call, mfm, call.sector);
    command.transfer = FloppyTransfer::read;
    command.data = buffer;
    std::uint8_t result = biosResult::ok;
    if (!send(command, result)) return result;
    result = controllerResult(command, dataReplyBytes, changeLine);
    // The R-th sector comes last: a transfer that stopped short brought
    // nothing of it, whatever the controller said of the sectors before.
    if (command.residue > 0)
        return handsOverData(result) || result == biosResult::idCrcError ? biosResult::endOfCylinder : result;
    std::copy_n(buffer.end() - static_cast<std::ptrdiff_t>(bytes), std::min<std::size_t>(bytes, call.length),
                call.buffer);
    return result;
}

std::uint8_t FloppyDriveBios::formatTrack(const BiosCall& call, bool mfm) {
    // FORMAT A TRACK lays down, from the index on, each ID of the list
    // with a data field of 128 << N bytes of the filler, the N5200's gap 3
    // between them.
    std::vector<std::uint8_t> ids(call.buffer, call.buffer + call.length);
    FloppyCommand command;
    command.bytes = {static_cast<std::uint8_t>(fdc::formatTrack | (mfm ? fdc::mfm : 0)),
                     static_cast<std::uint8_t>((call.head & 1) << 2 | unit),
                     call.sizeCode,
                     static_cast<std::uint8_t>(ids.size() / idBytes),
                     mfm ? fdc::formatGapMfm : fdc::formatGapFm,
                     call.sector};
    command.transfer = FloppyTransfer::write;
    command.data = ids;
    command.rate = fdc::rate500;
    command.interrupt = true;
    command.needSeek = headCylinder.has_value();
    command.track = headCylinder.value_or(0);
    std::uint8_t result = biosResult::ok;
    if (!send(command, result)) return result;
    // What the format left is told by reading it back, not by how much of
    // the list moved: an emulated controller takes none of it.
    return controllerResult(command, dataReplyBytes, changeLine);
}

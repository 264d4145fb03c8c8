#include "host/images/image_disk_bios.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

namespace {

constexpr std::uint8_t operationMask = 0x0F;
constexpr std::uint8_t unitDevice = 0xF0;
constexpr std::uint8_t unitFloppy = 0x90;
constexpr std::uint8_t unitDrive = 0x0F;

bool isWrite(std::uint8_t operation) {
    return operation == biosOperation::writeData || operation == biosOperation::writeDeletedData;
}

}  // namespace

void ImageDiskBios::insert(unsigned drive, std::unique_ptr<DriveImage> image) {
    if (drive < driveCount) {
        drives[drive] = std::move(image);
        floppies[drive].reset();
    }
}

void ImageDiskBios::insertDrive(unsigned drive, std::unique_ptr<FloppyDriveBios> floppy) {
    if (drive < driveCount) {
        floppies[drive] = std::move(floppy);
        drives[drive].reset();
    }
}

const DriveImage* ImageDiskBios::image(unsigned drive) const {
    return drive < driveCount ? drives[drive].get() : nullptr;
}

std::uint8_t ImageDiskBios::call(const BiosCall& call) {
    const std::uint8_t operation = call.command & operationMask;
    if (operation == biosOperation::initialize) {
        for (const std::unique_ptr<FloppyDriveBios>& floppy : floppies)
            if (floppy) floppy->call(call);
        return biosResult::ok;
    }
    if (operation != biosOperation::readData && operation != biosOperation::readDiagnostic && !isWrite(operation))
        return biosResult::equipmentCheck;

    const unsigned drive = call.unit & unitDrive;
    if ((call.unit & unitDevice) == unitFloppy && drive < driveCount && floppies[drive]) {
        const std::uint8_t result = floppies[drive]->call(call);
        if (!floppies[drive]->lastHostError().empty()) hostError = floppies[drive]->lastHostError();
        return result;
    }
    if ((call.unit & unitDevice) != unitFloppy || drive >= driveCount || !drives[drive]) return biosResult::notReady;
    return transfer(call, *drives[drive]);
}

std::uint8_t ImageDiskBios::transfer(const BiosCall& call, DriveImage& image) {
    const std::uint8_t operation = call.command & operationMask;
    // The drive reports the tab before the controller looks for any sector.
    if (isWrite(operation) && image.writeProtected()) {
        hostError = image.whyWriteProtected();
        return biosResult::notWritable;
    }

    // A track the controller cannot read in the density asked for shows no
    // ID field at all, just like a blank one.
    const TrackRecord* track = image.disk().track(call.cylinder, call.head);
    const Recording recording = (call.command & biosFlag::mfm) != 0 ? Recording::Mfm : Recording::Fm;
    if (track == nullptr || !track->holds(recording)) return biosResult::missingIdMark;

    std::size_t index = 0;
    while (index < track->sectors.size()) {
        const SectorRecord& sector = track->sectors[index];
        if (sector.recording == recording && sector.cylinder == call.cylinder && sector.head == call.head &&
            sector.record == call.sector && sector.sizeCode == call.sizeCode)
            break;
        ++index;
    }
    if (index == track->sectors.size()) return biosResult::noData;
    const SectorRecord& sector = track->sectors[index];

    const bool readable = sector.status == biosResult::ok || sector.status == biosResult::dataCrcError;
    // Exactly length bytes move, or what the sector holds if that is less.
    const std::size_t length = std::min<std::size_t>(call.length, sector.data.size());
    if (length > 0 && call.buffer == nullptr) return biosResult::equipmentCheck;

    if (operation == biosOperation::readDiagnostic) {
        // The diagnostic read hands over whatever data the sector holds.
        std::copy_n(sector.data.begin(), length, call.buffer);
        return sector.readResult();
    }

    // A controller writes a data field after finding the ID, so a sector
    // whose data field is missing (nothing could be read of it) takes a
    // write and is whole again; every other fault stops the request.
    const bool writable = readable || sector.status == biosResult::missingDataMark;
    if (isWrite(operation) ? !writable : !readable) return sector.status;

    if (operation == biosOperation::readData) {
        std::copy_n(sector.data.begin(), length, call.buffer);
        return sector.readResult();
    }

    // A write lays down a fresh data field: a bad CRC is gone, and the mark
    // is the one this command writes.
    SectorWrite write;
    write.cylinder = call.cylinder;
    write.head = call.head;
    write.index = index;
    // A sector without a data field holds no bytes yet; the write brings a whole one.
    const std::size_t writeLength = std::min<std::size_t>(call.length, std::size_t{128} << (sector.sizeCode & 0x07));
    if (writeLength > 0 && call.buffer == nullptr) return biosResult::equipmentCheck;
    write.data = std::span<const std::uint8_t>(call.buffer, writeLength);
    write.deleted = operation == biosOperation::writeDeletedData;
    WriteOutcome outcome = image.writeSector(write);
    if (!outcome.hostError.empty()) hostError = std::move(outcome.hostError);
    return outcome.result;
}

/*
 * Serves disk BIOS calls from sectors kept in a map, with a fresh disk built by the constructor.
 * Each call is logged first, then drive, recording, sector and size code are checked in that order
 * before data moves. The log therefore also holds refused calls, and countOperation counts those
 * too.
 */
#include "doubles/memory_disk.h"

#include <algorithm>

MemoryDisk::MemoryDisk() {
    for (int c = 0; c < 77; ++c) {
        for (int h = 0; h < 2; ++h) {
            // Size must agree with what call() demands: cylinder 0, head 0 answers only to size
            // code 0, the other tracks only to size code 1.
            const std::size_t size = c == 0 && h == 0 ? 128 : 256;
            for (int s = 1; s <= 26; ++s) sectors_[{c, h, s}].data.assign(size, 0x40);
        }
    }
}

int MemoryDisk::countOperation(std::uint8_t operation) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const Call& c) { return (c.registers.command & 0x0F) == operation; }));
}

std::uint8_t MemoryDisk::call(const BiosCall& request) {
    Call record{request, {}};
    const std::uint8_t operation = request.command & 0x0F;
    const bool isWrite = operation == biosOperation::writeData || operation == biosOperation::writeDeletedData;
    // Copied before the checks, so the log shows what a write offered even if it is refused or
    // longer than the sector.
    if (isWrite && request.buffer != nullptr) record.written.assign(request.buffer, request.buffer + request.length);
    calls_.push_back(record);

    if (operation == biosOperation::initialize) return biosResult::ok;
    // A unit below 0x90 wraps to a huge unsigned number, so the single test against 3 rejects
    // units on both sides of 0x90 to 0x93.
    const unsigned drive = static_cast<unsigned>(request.unit) - 0x90u;
    if (drive > 3 || !present_[drive]) return biosResult::notReady;
    const bool fmTrack = request.cylinder == 0 && request.head == 0;
    const bool mfmRequest = (request.command & biosFlag::mfm) != 0;
    // Equal values mean a mismatch: MFM asked of the FM track, or FM asked of an MFM track.
    if (fmTrack == mfmRequest) return biosResult::missingIdMark;
    auto found = sectors_.find({request.cylinder, request.head, request.sector});
    if (found == sectors_.end() || request.sizeCode != (fmTrack ? 0 : 1)) return biosResult::noData;
    Sector& sector = found->second;
    const std::size_t length = std::min<std::size_t>(request.length, sector.data.size());

    switch (operation) {
    case biosOperation::readData:
        // A sector with a data CRC error still hands over its bytes before the error is returned;
        // other errors leave the buffer untouched.
        if (sector.status != 0x00 && sector.status != biosResult::dataCrcError) return sector.status;
        std::copy_n(sector.data.begin(), length, request.buffer);
        if (sector.status == biosResult::dataCrcError) return sector.status;
        return sector.deleted ? biosResult::controlMark : biosResult::ok;
    case biosOperation::readDiagnostic:
        std::copy_n(sector.data.begin(), length, request.buffer);
        return sector.status;
    case biosOperation::writeData:
    case biosOperation::writeDeletedData:
        if (writeProtected_) return biosResult::notWritable;
        if (sector.status != 0x00 && sector.status != biosResult::dataCrcError) return sector.status;
        std::copy_n(request.buffer, length, sector.data.begin());
        sector.deleted = operation == biosOperation::writeDeletedData;
        // A successful write clears a stored CRC error, so the next read succeeds.
        sector.status = 0x00;
        return biosResult::ok;
    default: return biosResult::otherError;
    }
}

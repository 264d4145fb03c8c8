/*
 * Finds two traces of capture tools in a disk model, repeated filler and a wrong density label,
 * and returns corrected copies. The functions that change a disk take it by value, so a caller
 * that passes an lvalue keeps its own model unchanged. Lost sectors are known by their dataLost
 * flag, not by comparing bytes with the filler, so the flag must be set beforehand.
 */
#include "host/formats/capture_quirks.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t fillerSize = sizeof badSectorFiller - 1;

}  // namespace

bool isBadSectorFiller(std::span<const std::uint8_t> data) {
    // Empty data would pass the loop without a comparison, so it is refused here. The remainder
    // test keeps each memcmp inside the data: 128 bytes are 8 whole blocks.
    if (data.empty() || data.size() % fillerSize != 0) return false;
    for (std::size_t at = 0; at < data.size(); at += fillerSize)
        if (std::memcmp(data.data() + at, badSectorFiller, fillerSize) != 0) return false;
    return true;
}

bool holdsUnrecoveredSectors(const DiskModel& disk) {
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head)
            for (const SectorRecord& sector : disk.track(cylinder, head)->sectors)
                if (sector.dataLost) return true;
    return false;
}

bool fmTrackLabelledMfm(const DiskModel& disk) {
    const TrackRecord* track = disk.track(0, 0);
    if (track == nullptr || track->sectors.size() != n5200::sectorsPerTrack) return false;
    return std::all_of(track->sectors.begin(), track->sectors.end(), [](const SectorRecord& sector) {
        return sector.sizeCode == 0 && sector.recording == Recording::Mfm;
    });
}

DiskModel withFmTrackLabelled(DiskModel disk) {
    if (TrackRecord* track = disk.track(0, 0); track != nullptr)
        for (SectorRecord& sector : track->sectors) sector.recording = Recording::Fm;
    return disk;
}

DiskModel withUnrecoveredAsUnavailable(DiskModel disk, unsigned* changed) {
    unsigned count = 0;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors) {
                if (!sector.dataLost) continue;
                // With the flag cleared, a second pass skips this sector and does not count it.
                sector.dataLost = false;
                sector.deleted = false;
                sector.status = biosResult::missingDataMark;
                sector.data.clear();
                ++count;
            }
        }
    }
    if (changed != nullptr) *changed = count;
    return disk;
}

/*
 * Keeps a disk's tracks in one flat vector, sized at construction, and hands out pointers into it,
 * null for a position past the edge. The N5200 builders at the end go through the same lookup to
 * fill a disk sector by sector, taking size and recording from the layout's rules for cylinder and
 * head.
 */
#include "host/model/disk_model.h"

#include <algorithm>
#include <utility>

bool TrackRecord::holds(Recording recording) const {
    return std::any_of(sectors.begin(), sectors.end(),
                       [recording](const SectorRecord& sector) { return sector.recording == recording; });
}

DiskModel::DiskModel(unsigned cylinders, unsigned heads)
    : cylinderCount(cylinders), headCount(heads), tracks(std::size_t{cylinders} * heads) {}

TrackRecord* DiskModel::track(unsigned cylinder, unsigned head) {
    // Head needs its own test: on a two-headed disk, head 2 of cylinder 0 would otherwise give
    // index 2, which is cylinder 1 head 0.
    if (cylinder >= cylinderCount || head >= headCount) return nullptr;
    return &tracks[std::size_t{cylinder} * headCount + head];
}

const TrackRecord* DiskModel::track(unsigned cylinder, unsigned head) const {
    // The cast holds only while the non-const overload modifies nothing, as the object may really
    // be const.
    return const_cast<DiskModel*>(this)->track(cylinder, head);
}

SectorRecord* DiskModel::sector(unsigned cylinder, unsigned head, unsigned record) {
    TrackRecord* found = track(cylinder, head);
    if (found == nullptr) return nullptr;
    for (SectorRecord& sector : found->sectors)
        if (sector.record == record) return &sector;
    return nullptr;
}

SectorRecord n5200Sector(unsigned cylinder, unsigned head, unsigned record, std::uint8_t fill) {
    SectorRecord sector;
    sector.cylinder = static_cast<std::uint8_t>(cylinder);
    sector.head = static_cast<std::uint8_t>(head);
    sector.record = static_cast<std::uint8_t>(record);
    sector.sizeCode = n5200::sizeCode(cylinder, head);
    sector.recording = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
    sector.data.assign(n5200::sectorBytes(cylinder, head), fill);
    return sector;
}

DiskModel formattedN5200Disk(std::uint8_t fill) {
    DiskModel disk(n5200::cylinders, n5200::heads);
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            TrackRecord& track = *disk.track(cylinder, head);
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record)
                track.sectors.push_back(n5200Sector(cylinder, head, record, fill));
        }
    }
    return disk;
}

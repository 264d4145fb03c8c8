#include "host/sample_disks.h"

#include <stdexcept>

std::uint8_t patternByte(unsigned cylinder, unsigned head, unsigned record, std::size_t at) {
    return static_cast<std::uint8_t>(cylinder * 37 + head * 101 + record * 13 + at * 7 + (at >> 8));
}

DiskModel smallN5200Disk(unsigned cylinders) {
    DiskModel disk = formattedN5200Disk(0x00);
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            TrackRecord& track = *disk.track(cylinder, head);
            if (cylinder >= cylinders) {
                track.sectors.clear();
                continue;
            }
            for (SectorRecord& sector : track.sectors)
                for (std::size_t at = 0; at < sector.data.size(); ++at)
                    sector.data[at] = patternByte(cylinder, head, sector.record, at);
        }
    }
    return disk;
}

std::size_t d88SectorHeader(std::span<const std::uint8_t> d88, unsigned cylinder, unsigned head, unsigned record) {
    auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(d88[at] | d88[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::size_t at = u32(0x20 + 4 * (cylinder * 2 + head));
    if (at == 0) throw std::out_of_range("no such track");
    const std::size_t count = u16(at + 4);
    for (std::size_t index = 0; index < count; ++index) {
        if (d88[at + 2] == record) return at;
        at += 16 + u16(at + 14);
    }
    throw std::out_of_range("no such sector");
}

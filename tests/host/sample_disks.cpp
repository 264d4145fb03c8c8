/*
 * Builds disks whose data follows from where each byte lies, and finds sector headers in a D88
 * image. patternByte is the one source of the data: sectorPattern fills a sector from it and both
 * disk builders use that, so a test can work out the expected bytes without keeping a copy.
 */
#include "host/sample_disks.h"

#include "host/formats/little_endian.h"

#include <stdexcept>

std::uint8_t patternByte(unsigned cylinder, unsigned head, unsigned record, std::size_t at) {
    // For C1 H0 R2 at 256 the sum is 37 + 26 + 1792 + 1 = 1856, which is 64 as a byte. at * 7
    // alone repeats every 256 bytes; at >> 8 makes each following block of 256 differ.
    return static_cast<std::uint8_t>(cylinder * 37 + head * 101 + record * 13 + at * 7 + (at >> 8));
}

std::vector<std::uint8_t> sectorPattern(unsigned cylinder, unsigned head, unsigned record, std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t at = 0; at < size; ++at) data[at] = patternByte(cylinder, head, record, at);
    return data;
}

DiskModel smallN5200Disk(unsigned cylinders) {
    DiskModel disk = formattedN5200Disk(0x00);
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            TrackRecord& track = *disk.track(cylinder, head);
            if (cylinder >= cylinders) {
                // The track stays in the model without sectors, so the disk keeps its full number
                // of cylinders.
                track.sectors.clear();
                continue;
            }
            for (SectorRecord& sector : track.sectors)
                sector.data = sectorPattern(cylinder, head, sector.record, sector.data.size());
        }
    }
    return disk;
}

DiskModel uniformDisk(unsigned cylinders, unsigned heads, unsigned sectors, std::uint8_t sizeCode,
                      Recording recording) {
    DiskModel disk(cylinders, heads);
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (unsigned head = 0; head < heads; ++head) {
            for (unsigned record = 1; record <= sectors; ++record) {
                SectorRecord sector;
                sector.cylinder = static_cast<std::uint8_t>(cylinder);
                sector.head = static_cast<std::uint8_t>(head);
                sector.record = static_cast<std::uint8_t>(record);
                sector.sizeCode = sizeCode;
                sector.recording = recording;
                // Size code 3 gives 128 << 3 = 1024 bytes.
                sector.data = sectorPattern(cylinder, head, record, std::size_t{128} << sizeCode);
                disk.track(cylinder, head)->sectors.push_back(sector);
            }
        }
    }
    return disk;
}

std::size_t d88SectorHeader(std::span<const std::uint8_t> d88, unsigned cylinder, unsigned head, unsigned record) {
    // The table of 4-byte track offsets starts at 0x20 with two sides to a cylinder: cylinder 3
    // head 1 is entry 7, at 0x3C. An offset of 0 means no track.
    std::size_t at = u32At(d88, 0x20 + 4 * (cylinder * 2 + head));
    if (at == 0) throw std::out_of_range("no such track");
    const std::size_t count = u16At(d88, at + 4);
    for (std::size_t index = 0; index < count; ++index) {
        if (d88[at + 2] == record) return at;
        // Steps over the 16-byte header and the data, whose length is at offset 14: 272 bytes for
        // a sector of 256.
        at += 16 + u16At(d88, at + 14);
    }
    throw std::out_of_range("no such sector");
}

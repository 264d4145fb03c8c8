/*
 * D88 disk, all numbers little-endian:
 *   0x00  name, 17 bytes with its NUL
 *   0x11  reserved, 9 bytes
 *   0x1A  write protect: 0x10 protected
 *   0x1B  media type: 0x20 2HD
 *   0x1C  u32 size of this disk in bytes, header included
 *   0x20  u32 track offsets from the start of the disk, track = cylinder * 2 + head;
 *         164 of them (header 0x2B0), or 160 in older files (header 0x2A0);
 *         0 for a track not in the file, the disk size for an unformatted one
 * Each track is its sectors one after another, each a 16-byte header and its data:
 *   +0x00 C, +0x01 H, +0x02 R, +0x03 N
 *   +0x04 u16 sectors on this track
 *   +0x06 density: 0x00 MFM, 0x40 FM
 *   +0x07 deleted data: 0x10 deleted
 *   +0x08 status: the result code a read of the sector returns
 *   +0x09 reserved, 5 bytes
 *   +0x0E u16 data size, 128 << N
 * Disks of a multi-disk file follow one another; the size field gives the first one's end.
 */
#include "host/formats/d88_image.h"

#include "host/files/image_error.h"
#include "host/formats/image_format_table.h"
#include "host/formats/little_endian.h"
#include "host/text/printed_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t writeProtectAt = 0x1A;
constexpr std::size_t mediaTypeAt = 0x1B;
constexpr std::size_t diskSizeAt = 0x1C;
constexpr std::size_t trackTableAt = 0x20;
constexpr std::size_t fullTableTracks = 164;
constexpr std::size_t shortTableTracks = 160;
constexpr std::size_t fullHeaderSize = trackTableAt + 4 * fullTableTracks;    // 0x2B0
constexpr std::size_t shortHeaderSize = trackTableAt + 4 * shortTableTracks;  // 0x2A0
constexpr std::size_t sectorHeaderSize = 16;

constexpr std::uint8_t protectedMark = 0x10;
constexpr std::uint8_t media2hd = 0x20;
constexpr std::uint8_t densityFm = 0x40;
constexpr std::uint8_t deletedMark = 0x10;

// A 2HD track holds about fifty sectors at the most; a count past this is
// no real track, only a damaged header.
constexpr unsigned mostSectorsPerTrack = 64;

// The largest N whose sector size a u16 can give.
constexpr unsigned largestSizeCode = 8;

// How many entries the track table has: the older 160-entry table shows in
// its first track starting right after it.
std::size_t tableTracks(std::span<const std::uint8_t> bytes) {
    for (std::size_t track = 0; track < shortTableTracks; ++track) {
        const std::size_t at = trackTableAt + 4 * track;
        if (at + 4 > bytes.size()) break;
        const std::uint32_t offset = u32At(bytes, at);
        if (offset != 0) return offset == shortHeaderSize ? shortTableTracks : fullTableTracks;
    }
    return fullTableTracks;
}

// Fills one sector of the model from its header and data in the file.
SectorRecord sectorAt(std::span<const std::uint8_t> bytes, std::size_t header) {
    SectorRecord sector;
    sector.cylinder = bytes[header];
    sector.head = bytes[header + 1];
    sector.record = bytes[header + 2];
    sector.sizeCode = bytes[header + 3];
    sector.recording = (bytes[header + 6] & densityFm) != 0 ? Recording::Fm : Recording::Mfm;
    // The mark is kept twice, as a flag and as the status a read gives;
    // either one is enough.
    const std::uint8_t status = bytes[header + 8];
    sector.deleted = bytes[header + 7] == deletedMark || status == biosResult::controlMark;
    sector.status = status == biosResult::controlMark ? biosResult::ok : status;
    const auto data = bytes.begin() + static_cast<std::ptrdiff_t>(header + sectorHeaderSize);
    sector.data.assign(data, data + u16At(bytes, header + 14));
    return sector;
}

}  // namespace

namespace {

// Whether the first bytes of a file of fileSize bytes start like a D88 header.
bool looksLikeHeader(std::span<const std::uint8_t> start, std::uint64_t fileSize) {
    if (start.size() < trackTableAt + 4) return false;
    const std::uint8_t protect = start[writeProtectAt];
    const std::uint8_t media = start[mediaTypeAt];
    // Write protect is off or 0x10; the media types are 2D, 2DD, 2HD, 1D and 1DD.
    if (protect != 0x00 && protect != protectedMark) return false;
    if (media != 0x00 && media != 0x10 && media != media2hd && media != 0x30 && media != 0x40) return false;
    if (u32At(start, diskSizeAt) == fileSize) return true;
    // A damaged size still shows a D88 by its first track starting right
    // after a track table.
    for (std::size_t track = 0; track < fullTableTracks; ++track) {
        const std::size_t at = trackTableAt + 4 * track;
        if (at + 4 > start.size()) return false;
        const std::uint32_t offset = u32At(start, at);
        if (offset != 0) return offset == fullHeaderSize || offset == shortHeaderSize;
    }
    return false;
}

}  // namespace

bool D88Image::recognizes(std::span<const std::uint8_t> fileBytes) {
    return looksLikeHeader(fileBytes, fileBytes.size());
}

D88Image::D88Image(const std::string& path, std::vector<std::uint8_t> fileBytes)
    : bytes(std::move(fileBytes)), model(fullTableTracks / 2, 2) {
    auto malformed = [&path](const std::string& reason) { return imageError(path, "malformed D88 image: " + reason); };
    const std::span<const std::uint8_t> file(bytes);

    if (file.size() < trackTableAt + 4) throw malformed("the file ends inside the header");
    const std::size_t tracks = tableTracks(file);
    const std::size_t headerSize = trackTableAt + 4 * tracks;
    const std::size_t diskSize = u32At(file, diskSizeAt);
    if (diskSize > file.size())
        throw malformed(printed("the header gives a disk of %zu bytes, but the file holds only %zu", diskSize,
                                file.size()));
    if (diskSize < headerSize)
        throw malformed(printed("the header gives a disk of %zu bytes, less than the header itself", diskSize));
    protectedFlag = (file[writeProtectAt] & protectedMark) != 0;
    sectorHeaders.resize(model.cylinders() * model.heads());

    // Where each track lies, to see that no two share bytes.
    struct Extent {
        std::size_t start, end, track;
    };
    std::vector<Extent> extents;

    const std::span<const std::uint8_t> disk = file.first(diskSize);
    for (std::size_t track = 0; track < tracks; ++track) {
        const std::size_t start = u32At(disk, trackTableAt + 4 * track);
        // No offset: the file does not hold the track. One pointing to the
        // end of the disk: a blank track.
        if (start == 0) continue;
        TrackRecord& records = *model.track(static_cast<unsigned>(track / 2), static_cast<unsigned>(track % 2));
        if (start == diskSize) {
            records.readBlank = true;
            continue;
        }
        if (start < headerSize)
            throw malformed(printed("the track of %s starts at 0x%zX, inside the header", trackName(track).c_str(),
                                    start));
        if (start > diskSize)
            throw malformed(printed("the track of %s starts at 0x%zX, past the end of the disk (0x%zX)",
                                    trackName(track).c_str(), start, diskSize));

        std::vector<std::size_t>& headers = sectorHeaders[track];
        std::size_t at = start;
        std::size_t count = 1;
        for (std::size_t index = 0; index < count; ++index) {
            if (at + sectorHeaderSize > diskSize)
                throw malformed(printed("a sector header on %s runs past the end of the disk",
                                        trackName(track).c_str()));
            const std::size_t claimed = u16At(disk, at + 4);
            if (index == 0) {
                if (claimed == 0 || claimed > mostSectorsPerTrack)
                    throw malformed(printed("%s claims %zu sectors", trackName(track).c_str(), claimed));
                count = claimed;
            } else if (claimed != count) {
                throw malformed(printed("the sectors of %s disagree on how many there are (%zu and %zu)",
                                        trackName(track).c_str(), count, claimed));
            }
            const unsigned sizeCode = disk[at + 3];
            const std::size_t dataSize = u16At(disk, at + 14);
            if (sizeCode > largestSizeCode || dataSize != std::size_t{128} << sizeCode)
                throw malformed(printed("sector %u on %s has N=%u but holds %zu bytes", disk[at + 2],
                                        trackName(track).c_str(), sizeCode, dataSize));
            if (at + sectorHeaderSize + dataSize > diskSize)
                throw malformed(printed("the data of sector %u on %s runs past the end of the disk", disk[at + 2],
                                        trackName(track).c_str()));
            headers.push_back(at);
            records.sectors.push_back(sectorAt(disk, at));
            at += sectorHeaderSize + dataSize;
        }
        extents.push_back({start, at, track});
    }

    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.start < b.start; });
    for (std::size_t next = 1; next < extents.size(); ++next)
        if (extents[next].start < extents[next - 1].end)
            throw malformed(printed("the tracks of %s and %s overlap", trackName(extents[next - 1].track).c_str(),
                                    trackName(extents[next].track).c_str()));
}

std::size_t D88Image::headerOffset(const SectorWrite& write) const {
    return sectorHeaders[std::size_t{write.cylinder} * model.heads() + write.head][write.index];
}

std::string D88Image::cannotStore(const SectorWrite&) const { return {}; }

std::vector<std::uint8_t> D88Image::encodeWith(const SectorWrite& write) const {
    std::vector<std::uint8_t> changed = bytes;
    const std::size_t header = headerOffset(write);
    const std::size_t length = std::min<std::size_t>(write.data.size(), u16At(changed, header + 14));
    std::copy_n(write.data.begin(), length, changed.begin() + static_cast<std::ptrdiff_t>(header + sectorHeaderSize));
    // Emulators read one or the other of the two marks: both say the same.
    changed[header + 7] = write.deleted ? deletedMark : 0x00;
    changed[header + 8] = write.deleted ? biosResult::controlMark : biosResult::ok;
    return changed;
}

void D88Image::commit(const SectorWrite& write, std::vector<std::uint8_t> fileBytes) {
    bytes = std::move(fileBytes);
    model.track(write.cylinder, write.head)->sectors[write.index] = sectorAt(bytes, headerOffset(write));
}

namespace {

// The sectors of a track a D88 takes: as many as its reader accepts, the
// rest named by d88Losses.
std::span<const SectorRecord> keptSectors(const TrackRecord& track) {
    return std::span(track.sectors).first(std::min<std::size_t>(track.sectors.size(), mostSectorsPerTrack));
}

}  // namespace

std::vector<std::uint8_t> encodeD88(const DiskModel& disk, bool writeProtected) {
    const unsigned cylinders = std::min<unsigned>(disk.cylinders(), fullTableTracks / 2);
    const unsigned heads = std::min(disk.heads(), 2u);
    auto dataSizeOf = [](const SectorRecord& sector) {
        return sector.sizeCode <= largestSizeCode ? std::size_t{128} << sector.sizeCode : sector.data.size();
    };
    // The file is sized once: grown sector by sector it would be copied
    // and its memory touched afresh at every doubling.
    std::size_t fileSize = fullHeaderSize;
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder)
        for (unsigned head = 0; head < heads; ++head)
            for (const SectorRecord& sector : keptSectors(*disk.track(cylinder, head)))
                fileSize += sectorHeaderSize + dataSizeOf(sector);
    std::vector<std::uint8_t> file(fileSize, 0);
    file[writeProtectAt] = writeProtected ? protectedMark : 0x00;
    file[mediaTypeAt] = media2hd;
    std::size_t header = fullHeaderSize;
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (unsigned head = 0; head < heads; ++head) {
            const TrackRecord& track = *disk.track(cylinder, head);
            // A blank track the image holds points to the end of the disk.
            if (track.sectors.empty()) {
                if (track.readBlank) putU32(file, trackTableAt + 4 * (cylinder * 2 + head), fileSize);
                continue;
            }
            putU32(file, trackTableAt + 4 * (cylinder * 2 + head), header);
            const std::span<const SectorRecord> kept = keptSectors(track);
            for (const SectorRecord& sector : kept) {
                const std::size_t dataSize = dataSizeOf(sector);
                file[header] = sector.cylinder;
                file[header + 1] = sector.head;
                file[header + 2] = sector.record;
                file[header + 3] = sector.sizeCode;
                putU16(file, header + 4, kept.size());
                file[header + 6] = sector.recording == Recording::Fm ? densityFm : 0x00;
                file[header + 7] = sector.deleted ? deletedMark : 0x00;
                file[header + 8] = sector.readResult();
                putU16(file, header + 14, dataSize);
                std::copy_n(sector.data.begin(), std::min(dataSize, sector.data.size()),
                            file.begin() + static_cast<std::ptrdiff_t>(header + sectorHeaderSize));
                header += sectorHeaderSize + dataSize;
            }
        }
    }
    putU32(file, diskSizeAt, file.size());
    return file;
}

int identifyD88(std::span<const std::uint8_t> start, std::uint64_t size) {
    // The size field is held against the whole file's size, not the probe's.
    if (!looksLikeHeader(start, size)) return 0;
    return u32At(start, diskSizeAt) == size ? 200 : 50;
}

std::unique_ptr<ImageFormat> readD88(const ImageFile& file) {
    return std::make_unique<D88Image>(file.path(), file.readAll());
}

std::vector<std::uint8_t> writeD88(const DiskModel& disk, const WriteSettings& settings) {
    return encodeD88(disk, settings.writeProtected);
}

void d88Losses(const DiskModel& disk, std::vector<std::string>& losses) {
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const std::size_t sectors = disk.track(cylinder, head)->sectors.size();
            if (sectors == 0) continue;
            if (cylinder >= fullTableTracks / 2 || head >= 2)
                losses.push_back(trackName(cylinder, head) + ": beyond the 82 cylinders of a D88");
            else if (sectors > mostSectorsPerTrack)
                losses.push_back(trackName(cylinder, head) +
                                 printed(": %zu sectors on one track (a D88 keeps %u)", sectors, mostSectorsPerTrack));
        }
    }
}

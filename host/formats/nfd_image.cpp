/*
 * NFD file, numbers little-endian:
 *   0x000  "T98FDDIMAGE.R0" or "T98FDDIMAGE.R1", NUL, one byte more
 *   0x010  comment, 256 bytes; 0x110 u32 header size, where the data starts
 *   0x114  write protect (non-zero: on); 0x115 heads
 * r0: from 0x120 a table of 163 tracks (track t: cylinder t/2, head t%2) by
 *     26 slots of 16 bytes; a slot whose C is 0xFF is empty. The data of
 *     every other slot follows the header in table order, 128 << N bytes each.
 * r1: from 0x120 164 u32 offsets of track blocks (0: no such track). A block
 *     is u16 sectors, u16 special reads, 12 bytes reserved, the sectors'
 *     entries, then 16-byte special-read entries (+0x09 retries, +0x0A u32
 *     length). The data follows the header, track block by track block in
 *     the order of their offsets: each sector 1 + retries times, then each
 *     special read's (1 + retries) x length bytes.
 * A sector entry: C, H, R, N, density (0 FM, 1 MFM), deleted data mark (1),
 *   the PC-98 BIOS result of reading it, ST0, ST1, ST2, then in r0 the
 *   media byte and in r1 the retries and the media byte.
 */
#include "host/formats/nfd_image.h"

#include "host/files/image_error.h"
#include "host/formats/little_endian.h"
#include "host/text/printed_text.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t signatureSize = 15;
constexpr std::size_t headerSizeAt = 0x110;
constexpr std::size_t protectAt = 0x114;
constexpr std::size_t headsAt = 0x115;
constexpr std::size_t tableAt = 0x120;
constexpr std::size_t entrySize = 16;

constexpr std::size_t r0Tracks = 163;
constexpr std::size_t r0Slots = 26;
constexpr std::size_t r0TableEnd = tableAt + r0Tracks * r0Slots * entrySize;  // 0x10A00
constexpr std::uint8_t emptySlot = 0xFF;

constexpr std::size_t r1Tracks = 164;
constexpr std::size_t r1HeaderSize = 0x3C0;
constexpr std::size_t r1TrackHeaderSize = 16;
constexpr unsigned mostSectorsPerTrack = 64;
constexpr unsigned mostSpecialReads = 255;

// The table reaches this far; a D88 of the same disk holds as many.
constexpr unsigned modelCylinders = 82;
constexpr std::uint8_t largestSizeCode = 7;

constexpr char r0Signature[signatureSize + 1] = "T98FDDIMAGE.R0";
constexpr char r1Signature[signatureSize + 1] = "T98FDDIMAGE.R1";

// 0, 1, or -1 for no NFD signature.
int revisionOf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < signatureSize) return -1;
    if (std::memcmp(bytes.data(), r0Signature, signatureSize) == 0) return 0;
    if (std::memcmp(bytes.data(), r1Signature, signatureSize) == 0) return 1;
    return -1;
}

// The sector an entry describes, its data still to come.
SectorRecord sectorOf(std::span<const std::uint8_t> entry) {
    SectorRecord sector;
    sector.cylinder = entry[0];
    sector.head = entry[1];
    sector.record = entry[2];
    sector.sizeCode = entry[3];
    sector.recording = entry[4] != 0 ? Recording::Mfm : Recording::Fm;
    // As in a D88, the mark is a flag and a status both.
    sector.deleted = entry[5] != 0 || entry[6] == biosResult::controlMark;
    sector.status = entry[6] == biosResult::controlMark ? biosResult::ok : entry[6];
    return sector;
}

}  // namespace

int identifyNfd(std::span<const std::uint8_t> start, std::uint64_t size) {
    return revisionOf(start) >= 0 && size >= tableAt ? 100 : 0;
}

NfdImage::NfdImage(const std::string& path, std::span<const std::uint8_t> file)
    : ReadOnlyImage(DiskModel(modelCylinders, n5200::heads)) {
    auto malformed = [&path](const std::string& reason) { return imageError(path, "malformed NFD image: " + reason); };
    const int revision = revisionOf(file);
    if (revision < 0) throw malformed("the file does not start with \"T98FDDIMAGE.R0\" or \"T98FDDIMAGE.R1\"");
    fileRevision = static_cast<unsigned>(revision);
    if (file.size() < (fileRevision == 0 ? tableAt : r1HeaderSize)) throw malformed("the file ends inside its header");
    protectFlag = file[protectAt] != 0;
    const unsigned heads = file[headsAt];
    if (heads != 1 && heads != 2) throw malformed(printed("the header gives %u heads; a floppy has 1 or 2", heads));
    const std::size_t headerSize = u32At(file, headerSizeAt);
    if (headerSize > file.size())
        throw malformed(printed("the header size 0x%zX lies past the end of the file (0x%zX)", headerSize,
                                file.size()));
    if (fileRevision == 0) readR0(file, headerSize, malformed);
    else readR1(file, headerSize, malformed);
}

void NfdImage::readR0(std::span<const std::uint8_t> file, std::size_t headerSize, const auto& malformed) {
    if (headerSize < r0TableEnd)
        throw malformed(printed("the header size 0x%zX is less than its sector table needs (0x%zX)", headerSize,
                                r0TableEnd));
    std::size_t data = headerSize;
    for (std::size_t track = 0; track < r0Tracks; ++track) {
        // The table has room for every track: one with no sectors in it is blank.
        TrackRecord& held = *model.track(static_cast<unsigned>(track / 2), static_cast<unsigned>(track % 2));
        std::vector<SectorRecord>& sectors = held.sectors;
        for (std::size_t slot = 0; slot < r0Slots; ++slot) {
            const auto entry = file.subspan(tableAt + (track * r0Slots + slot) * entrySize, entrySize);
            if (entry[0] == emptySlot) continue;
            SectorRecord sector = sectorOf(entry);
            if (sector.sizeCode > largestSizeCode)
                throw malformed(printed("sector %u on %s has size code %u; only 0-7 are known", sector.record,
                                        trackName(track).c_str(), sector.sizeCode));
            const std::size_t size = std::size_t{128} << sector.sizeCode;
            if (data + size > file.size())
                throw malformed(printed("the data of sector %u on %s runs past the end of the file", sector.record,
                                        trackName(track).c_str()));
            sector.data.assign(file.begin() + static_cast<std::ptrdiff_t>(data),
                               file.begin() + static_cast<std::ptrdiff_t>(data + size));
            data += size;
            sectors.push_back(std::move(sector));
        }
        held.readBlank = sectors.empty();
    }
}

void NfdImage::readR1(std::span<const std::uint8_t> file, std::size_t headerSize, const auto& malformed) {
    if (headerSize < r1HeaderSize)
        throw malformed(printed("the header size 0x%zX is less than the 0x%zX of an r1 header", headerSize,
                                r1HeaderSize));
    // The tracks in the order their blocks lie, which is the order of their data.
    std::vector<std::pair<std::size_t, std::size_t>> blocks;  // offset, track
    for (std::size_t track = 0; track < r1Tracks; ++track) {
        const std::size_t offset = u32At(file, tableAt + 4 * track);
        if (offset == 0) continue;
        if (offset < r1HeaderSize || offset + r1TrackHeaderSize > file.size())
            throw malformed(printed("the block of %s at 0x%zX lies outside the file's track blocks",
                                    trackName(track).c_str(), offset));
        blocks.emplace_back(offset, track);
    }
    std::sort(blocks.begin(), blocks.end());

    std::uint64_t data = headerSize;
    std::size_t previousEnd = 0;
    std::size_t previousTrack = 0;
    for (const auto& [offset, track] : blocks) {
        const std::string name = trackName(track);
        if (offset < previousEnd)
            throw malformed(printed("the block of %s at 0x%zX overlaps the block of %s", name.c_str(), offset,
                                    trackName(previousTrack).c_str()));
        const unsigned count = u16At(file, offset);
        const unsigned specials = u16At(file, offset + 2);
        if (count > mostSectorsPerTrack)
            throw malformed(printed("%s claims %u sectors, more than a track holds", name.c_str(), count));
        if (specials > mostSpecialReads)
            throw malformed(printed("%s claims %u special reads", name.c_str(), specials));
        const std::size_t entries = offset + r1TrackHeaderSize;
        if (entries + (std::size_t{count} + specials) * entrySize > file.size())
            throw malformed(printed("the sector entries of %s run past the end of the file", name.c_str()));
        previousEnd = entries + (std::size_t{count} + specials) * entrySize;
        previousTrack = track;
        TrackRecord& held = *model.track(static_cast<unsigned>(track / 2), static_cast<unsigned>(track % 2));
        held.readBlank = count == 0;
        std::vector<SectorRecord>& sectors = held.sectors;
        for (unsigned index = 0; index < count; ++index) {
            const auto entry = file.subspan(entries + index * entrySize, entrySize);
            SectorRecord sector = sectorOf(entry);
            if (sector.sizeCode > largestSizeCode)
                throw malformed(printed("sector %u on %s has size code %u; only 0-7 are known", sector.record,
                                        name.c_str(), sector.sizeCode));
            const std::size_t size = std::size_t{128} << sector.sizeCode;
            const std::uint64_t copies = 1 + std::uint64_t{entry[10]};
            if (data + size * copies > file.size())
                throw malformed(printed("the data of sector %u on %s runs past the end of the file", sector.record,
                                        name.c_str()));
            // Of the copies the retries made, the first is the sector's data.
            const auto at = static_cast<std::ptrdiff_t>(data);
            sector.data.assign(file.begin() + at, file.begin() + at + static_cast<std::ptrdiff_t>(size));
            data += size * copies;
            sectors.push_back(std::move(sector));
        }
        // Special reads (a READ TRACK, a read of a faulty sector) are kept
        // aside from the sectors; only their room is stepped over.
        for (unsigned index = 0; index < specials; ++index) {
            const auto entry = file.subspan(entries + (count + index) * entrySize, entrySize);
            data += (1 + std::uint64_t{entry[9]}) * u32At(entry, 10);
            if (data > file.size())
                throw malformed(printed("the data of special read %u on %s runs past the end of the file",
                                        index + 1, name.c_str()));
        }
    }
}

std::unique_ptr<ImageFormat> readNfd(const ImageFile& file) {
    constexpr std::uint64_t largestFile = std::uint64_t{64} << 20;
    if (file.size() > largestFile)
        throw imageError(file.path(), printed("malformed NFD image: the file holds %llu bytes, more than an image "
                                              "of a floppy does",
                                              static_cast<unsigned long long>(file.size())));
    const std::vector<std::uint8_t> bytes = file.readAll();
    return std::make_unique<NfdImage>(file.path(), bytes);
}

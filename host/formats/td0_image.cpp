/*
 * Teledisk file, numbers little-endian:
 *   0x00  "TD" (plain) or "td" (advanced: everything from 0x0C on is one
 *         compressed stream, host/td0_lzhuf.h)
 *   0x02  volume sequence, 0 for the first file of a set
 *   0x03  check signature, 0x04 version, 0x05 data rate (bit 7: the whole disk FM),
 *   0x06  drive type, 0x07 stepping (bit 7: a comment block follows),
 *   0x08  DOS allocation (sectors it skipped have no data), 0x09 sides
 *   0x0A  u16 CRC of bytes 0x00-0x09
 * Comment block: u16 CRC of what follows it, u16 text length, six bytes of
 * date and time, then the text, its lines ended by NULs.
 * Then the tracks, to a track whose sector count is 0xFF:
 *   sector count, cylinder, head (bit 7: FM), low byte of the CRC of those three
 *   per sector: C, H, R, N, flags, low byte of the CRC of the sector's data
 *     flags 01 ID twice on the track, 02 data CRC error, 04 deleted data mark,
 *           10 data skipped by DOS allocation, 20 ID without a data field,
 *           40 data without an ID (a made-up ID)
 *     unless flags 10 or 20 say no: u16 length, then that many bytes, the
 *     first saying how the sector's data is packed:
 *       0 the bytes as they are
 *       1 records of u16 count and two bytes, the pair repeated count times
 *       2 records of two bytes a, b: a = 0, b bytes as they are follow;
 *         otherwise 2a bytes follow, repeated b times
 */
#include "host/formats/td0_image.h"

#include "host/files/image_error.h"
#include "host/formats/little_endian.h"
#include "host/model/disk_bounds.h"
#include "host/text/printed_text.h"
#include "host/formats/td0_lzhuf.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::size_t headerSize = 12;
constexpr std::size_t commentHeaderSize = 10;
constexpr std::size_t trackHeaderSize = 4;
constexpr std::size_t sectorHeaderSize = 6;
constexpr std::uint8_t endOfImage = 0xFF;
constexpr std::uint8_t fmBit = 0x80;
constexpr std::uint8_t commentFollows = 0x80;
// Teledisk 1.x packed its advanced files another way.
constexpr std::uint8_t firstLzhufVersion = 20;
constexpr std::uint8_t largestSizeCode = 7;
// What an archive of the largest disk expands to: the longest comment, every
// track's header and sector records, and twice the data a disk holds
// (packing that gains nothing makes a block longer than its sector).
constexpr std::size_t largestExpansion = commentHeaderSize + 0xFFFF +
                                         2 * diskBounds::mostCylinders * (trackHeaderSize + 0xFF * (sectorHeaderSize + 3)) +
                                         2 * diskBounds::mostDiskBytes;
// Compressed, it takes no more than that either.
constexpr std::uint64_t largestFile = headerSize + largestExpansion;

namespace flag {
constexpr std::uint8_t dataError = 0x02;
constexpr std::uint8_t deleted = 0x04;
constexpr std::uint8_t skipped = 0x10;
constexpr std::uint8_t noData = 0x20;
}  // namespace flag


bool hasSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && ((bytes[0] == 'T' && bytes[1] == 'D') || (bytes[0] == 't' && bytes[1] == 'd'));
}

// A sector's data from its packed block; an empty reason when it unpacked
// to exactly size bytes.
std::string unpack(std::span<const std::uint8_t> block, std::size_t size, std::vector<std::uint8_t>& data) {
    const std::uint8_t method = block[0];
    const std::span<const std::uint8_t> packed = block.subspan(1);
    data.clear();
    data.reserve(size);
    auto repeat = [&](std::span<const std::uint8_t> pattern, std::size_t times) {
        if (pattern.size() * times > size - data.size()) return false;
        for (std::size_t i = 0; i < times; ++i) data.insert(data.end(), pattern.begin(), pattern.end());
        return true;
    };
    const std::string tooLong = printed("its data unpacks to more than the %zu bytes of the sector", size);
    switch (method) {
    case 0:
        data.assign(packed.begin(), packed.end());
        break;
    case 1:
        for (std::size_t at = 0; at < packed.size(); at += 4) {
            if (at + 4 > packed.size()) return "a repeated pair of its data runs past its block";
            if (!repeat(packed.subspan(at + 2, 2), u16At(packed, at))) return tooLong;
        }
        break;
    case 2:
        for (std::size_t at = 0; at < packed.size();) {
            if (at + 2 > packed.size()) return "a run of its data runs past its block";
            const std::size_t kind = packed[at];
            const std::size_t count = packed[at + 1];
            const std::size_t length = kind == 0 ? count : 2 * kind;
            if (at + 2 + length > packed.size()) return "a run of its data runs past its block";
            if (!repeat(packed.subspan(at + 2, length), kind == 0 ? 1 : count)) return tooLong;
            at += 2 + length;
        }
        break;
    default:
        return printed("its data is packed by method %u; only 0-2 are known", method);
    }
    if (data.size() != size) return printed("its data unpacks to %zu bytes, not the %zu of the sector", data.size(), size);
    return {};
}

}  // namespace

std::uint16_t td0Crc(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0xA097 : crc << 1);
    }
    return crc;
}

int identifyTd0(std::span<const std::uint8_t> start, std::uint64_t size) {
    if (!hasSignature(start) || size < headerSize || start.size() < headerSize) return 0;
    return td0Crc(start.first(10)) == u16At(start, 10) ? 90 : 10;
}

namespace {

// The bytes after the header, expanded where they are compressed, read in
// order; a fault names where it lies: in the file or, compressed, in what
// it expands to.
class Td0Body {
public:
    Td0Body(const std::string& path, std::span<const std::uint8_t> bytes, bool expanded)
        : path(path), bytes(bytes), expanded(expanded) {}

    ImageError malformed(const std::string& reason) const {
        return imageError(path, "malformed TD0 image: " + reason);
    }
    std::string where(std::size_t offset) const {
        return expanded ? printed("offset 0x%zX of the expanded data", offset)
                        : printed("offset 0x%zX", offset + headerSize);
    }
    std::string here() const { return where(at); }
    // The next count bytes, which must all be there.
    std::span<const std::uint8_t> take(std::size_t count, const std::string& what) {
        const std::span<const std::uint8_t> part = peek(count, what);
        at += count;
        return part;
    }
    std::span<const std::uint8_t> peek(std::size_t count, const std::string& what) const {
        if (at + count > bytes.size()) throw malformed(what + " at " + here() + " runs past the end of the file");
        return bytes.subspan(at, count);
    }

private:
    const std::string& path;
    std::span<const std::uint8_t> bytes;
    bool expanded;
    std::size_t at = 0;
};

// What the 12-byte header says of the rest.
struct Td0Header {
    bool advanced = false;
    std::uint8_t version = 0;
    bool wholeDiskFm = false;
    bool hasComment = false;
};

Td0Header headerOf(const std::string& path, std::span<const std::uint8_t> file) {
    auto malformed = [&path](const std::string& reason) { return imageError(path, "malformed TD0 image: " + reason); };
    if (!hasSignature(file)) throw malformed("the file does not start with \"TD\" or \"td\"");
    if (file.size() < headerSize) throw malformed("the file ends inside its 12-byte header");
    const std::uint16_t headerCrc = td0Crc(file.first(10));
    if (headerCrc != u16At(file, 10))
        throw malformed(printed("the header's CRC is 0x%04X but its bytes give 0x%04X", u16At(file, 10), headerCrc));
    if (file[2] != 0)
        throw malformed(printed("the file is part %u of a multi-volume set; only a set's first file is read",
                                file[2] + 1));
    Td0Header header;
    header.advanced = file[0] == 't';
    header.version = file[4];
    header.wholeDiskFm = (file[5] & fmBit) != 0;
    header.hasComment = (file[7] & commentFollows) != 0;
    if (header.advanced && header.version < firstLzhufVersion)
        throw malformed(printed("version %u uses the advanced compression of Teledisk 1.x, which is not read",
                                header.version));
    return header;
}

// The comment block's text, its lines joined by newlines, trailing blanks dropped.
std::string commentOf(Td0Body& body) {
    const std::span<const std::uint8_t> header = body.peek(commentHeaderSize, "the comment block");
    const std::size_t length = u16At(header, 2);
    const std::span<const std::uint8_t> block = body.take(commentHeaderSize + length, "the comment block");
    const std::uint16_t crc = td0Crc(block.subspan(2));
    if (crc != u16At(block, 0))
        throw body.malformed(
            printed("the comment block's CRC is 0x%04X but its bytes give 0x%04X", u16At(block, 0), crc));
    std::string text;
    for (std::uint8_t byte : block.subspan(commentHeaderSize)) text.push_back(byte == 0 ? '\n' : static_cast<char>(byte));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A track record's header: how many sectors follow, and where.
struct Td0TrackHeader {
    std::uint8_t sectors = 0;
    unsigned cylinder = 0;
    unsigned head = 0;
    Recording recording = Recording::Mfm;
};

Td0TrackHeader trackHeaderOf(Td0Body& body, bool wholeDiskFm) {
    const std::string place = body.here();
    const std::span<const std::uint8_t> bytes = body.take(trackHeaderSize, "the track header");
    Td0TrackHeader track;
    track.sectors = bytes[0];
    track.cylinder = bytes[1];
    track.head = bytes[2] & ~fmBit;
    const std::uint8_t crc = static_cast<std::uint8_t>(td0Crc(bytes.first(3)));
    if (crc != bytes[3])
        throw body.malformed(printed("the track header at %s has check byte 0x%02X but its bytes give 0x%02X",
                                     place.c_str(), bytes[3], crc));
    if (track.head >= n5200::heads)
        throw body.malformed(
            printed("the track header at %s is for head %u of a two-sided disk", place.c_str(), track.head));
    if (track.cylinder >= diskBounds::mostCylinders)
        throw body.malformed(printed("the track header at %s is for cylinder %u, past the %u a drive reaches",
                                     place.c_str(), track.cylinder, diskBounds::mostCylinders));
    track.recording = wholeDiskFm || (bytes[2] & fmBit) != 0 ? Recording::Fm : Recording::Mfm;
    return track;
}

// One sector record: its header, and its data where Teledisk kept some.
SectorRecord sectorOf(Td0Body& body, Recording recording, const std::string& trackName) {
    const std::span<const std::uint8_t> header = body.take(sectorHeaderSize, "a sector header of " + trackName);
    SectorRecord sector;
    sector.cylinder = header[0];
    sector.head = header[1];
    sector.record = header[2];
    sector.sizeCode = header[3];
    sector.recording = recording;
    const std::uint8_t flags = header[4];
    const std::uint8_t check = header[5];
    const std::string name = printed("sector %u on %s", sector.record, trackName.c_str());
    const bool noDataField = (flags & flag::noData) != 0;
    const bool skipped = !noDataField && (flags & flag::skipped) != 0;
    if (!noDataField && sector.sizeCode > largestSizeCode)
        throw body.malformed(printed("%s has size code %u; only 0-7 are known", name.c_str(), sector.sizeCode));
    const std::size_t size = std::size_t{128} << (sector.sizeCode & 7);

    if (noDataField) {
        sector.status = biosResult::missingDataMark;
        return sector;
    }
    sector.deleted = (flags & flag::deleted) != 0;
    if (skipped) {
        // The disk had data here, but its owner's file system did not
        // use it and Teledisk did not keep it.
        sector.data.assign(size, 0x00);
        sector.dataLost = true;
        return sector;
    }
    const std::string blockAt = body.here();
    const std::size_t length = u16At(body.peek(2, "the data of " + name), 0);
    if (length == 0) throw body.malformed(name + " has an empty data block at " + blockAt);
    const std::span<const std::uint8_t> block = body.take(2 + length, "the data of " + name).subspan(2);
    const std::string fault = unpack(block, size, sector.data);
    if (!fault.empty()) throw body.malformed(name + ": " + fault);
    const std::uint8_t crc = static_cast<std::uint8_t>(td0Crc(sector.data));
    if (crc != check)
        throw body.malformed(printed("%s has check byte 0x%02X but its data gives 0x%02X", name.c_str(), check, crc));
    if ((flags & flag::dataError) != 0) sector.status = biosResult::dataCrcError;
    return sector;
}

}  // namespace

Td0Image::Td0Image(const std::string& path, std::span<const std::uint8_t> file)
    : ReadOnlyImage(DiskModel(n5200::cylinders, n5200::heads)) {
    const Td0Header header = headerOf(path, file);
    advanced = header.advanced;
    std::vector<std::uint8_t> expanded;
    std::span<const std::uint8_t> bytes = file.subspan(headerSize);
    if (advanced) {
        std::optional<std::vector<std::uint8_t>> unpacked = td0Lzhuf::expand(bytes, largestExpansion);
        if (!unpacked)
            throw imageError(path, printed("malformed TD0 image: its compressed data expands past %zu bytes",
                                           largestExpansion));
        expanded = std::move(*unpacked);
        bytes = expanded;
    }
    Td0Body body(path, bytes, advanced);
    if (header.hasComment) commentText = commentOf(body);

    struct Track {
        unsigned cylinder, head;
        std::vector<SectorRecord> sectors;
    };
    std::vector<Track> tracks;
    unsigned cylinders = n5200::cylinders;
    std::size_t diskBytes = 0;
    while (body.peek(1, "the next track header")[0] != endOfImage) {
        const Td0TrackHeader track = trackHeaderOf(body, header.wholeDiskFm);
        const std::string name = trackName(track.cylinder, track.head);
        for (const Track& earlier : tracks)
            if (earlier.cylinder == track.cylinder && earlier.head == track.head)
                throw body.malformed(name + " is in the file twice");
        Track read{track.cylinder, track.head, {}};
        for (unsigned index = 0; index < track.sectors; ++index) {
            read.sectors.push_back(sectorOf(body, track.recording, name));
            // A skipped sector is six bytes of the file and all its bytes in memory.
            diskBytes += read.sectors.back().data.size();
            if (diskBytes > diskBounds::mostDiskBytes)
                throw body.malformed(printed("the sectors up to %s hold more than the %zu bytes a disk holds",
                                             name.c_str(), diskBounds::mostDiskBytes));
        }
        cylinders = std::max(cylinders, track.cylinder + 1);
        tracks.push_back(std::move(read));
    }

    model = DiskModel(cylinders, n5200::heads);
    for (Track& track : tracks) {
        TrackRecord& held = *model.track(track.cylinder, track.head);
        held.readBlank = track.sectors.empty();
        held.sectors = std::move(track.sectors);
    }
}

std::unique_ptr<ImageFormat> readTd0(const ImageFile& file) {
    if (file.size() > largestFile)
        throw imageError(file.path(), printed("malformed TD0 image: the file holds %llu bytes, more than an "
                                              "archive of a floppy does",
                                              static_cast<unsigned long long>(file.size())));
    const std::vector<std::uint8_t> bytes = file.readAll();
    return std::make_unique<Td0Image>(file.path(), bytes);
}

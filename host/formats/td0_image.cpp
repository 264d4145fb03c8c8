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
// A floppy's archive expands to a few megabytes at the most.
constexpr std::size_t largestExpansion = std::size_t{64} << 20;
constexpr std::uint64_t largestFile = std::uint64_t{64} << 20;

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

Td0Image::Td0Image(const std::string& path, std::span<const std::uint8_t> file)
    : ReadOnlyImage(DiskModel(n5200::cylinders, n5200::heads)) {
    auto malformed = [&path](const std::string& reason) { return imageError(path, "malformed TD0 image: " + reason); };

    if (!hasSignature(file)) throw malformed("the file does not start with \"TD\" or \"td\"");
    if (file.size() < headerSize) throw malformed("the file ends inside its 12-byte header");
    const std::uint16_t headerCrc = td0Crc(file.first(10));
    if (headerCrc != u16At(file, 10))
        throw malformed(printed("the header's CRC is 0x%04X but its bytes give 0x%04X", u16At(file, 10), headerCrc));
    if (file[2] != 0)
        throw malformed(printed("the file is part %u of a multi-volume set; only a set's first file is read",
                                file[2] + 1));
    advanced = file[0] == 't';
    const std::uint8_t version = file[4];
    const bool wholeDiskFm = (file[5] & fmBit) != 0;
    const bool hasComment = (file[7] & commentFollows) != 0;

    // What follows the header, expanded where it is compressed; where a
    // fault lies is told in the file or, compressed, in what it expands to.
    std::vector<std::uint8_t> expanded;
    std::span<const std::uint8_t> body = file.subspan(headerSize);
    if (advanced) {
        if (version < firstLzhufVersion)
            throw malformed(printed("version %u uses the advanced compression of Teledisk 1.x, which is not read",
                                    version));
        std::optional<std::vector<std::uint8_t>> unpacked = td0Lzhuf::expand(body, largestExpansion);
        if (!unpacked) throw malformed(printed("its compressed data expands past %zu bytes", largestExpansion));
        expanded = std::move(*unpacked);
        body = expanded;
    }
    auto where = [this](std::size_t at) {
        return advanced ? printed("offset 0x%zX of the expanded data", at) : printed("offset 0x%zX", at + headerSize);
    };
    std::size_t at = 0;
    auto need = [&](std::size_t count, const std::string& what) {
        if (at + count > body.size()) throw malformed(what + " at " + where(at) + " runs past the end of the file");
    };

    if (hasComment) {
        need(commentHeaderSize, "the comment block");
        const std::size_t length = u16At(body, at + 2);
        need(commentHeaderSize + length, "the comment block");
        const std::uint16_t crc = td0Crc(body.subspan(at + 2, commentHeaderSize - 2 + length));
        if (crc != u16At(body, at))
            throw malformed(printed("the comment block's CRC is 0x%04X but its bytes give 0x%04X", u16At(body, at),
                                    crc));
        for (std::uint8_t byte : body.subspan(at + commentHeaderSize, length))
            commentText.push_back(byte == 0 ? '\n' : static_cast<char>(byte));
        while (!commentText.empty() && (commentText.back() == '\n' || commentText.back() == ' '))
            commentText.pop_back();
        at += commentHeaderSize + length;
    }

    struct Track {
        unsigned cylinder, head;
        std::vector<SectorRecord> sectors;
    };
    std::vector<Track> tracks;
    unsigned cylinders = n5200::cylinders;
    while (true) {
        need(1, "the next track header");
        if (body[at] == endOfImage) break;
        need(trackHeaderSize, "the track header");
        const std::uint8_t count = body[at];
        Track track;
        track.cylinder = body[at + 1];
        const std::uint8_t headByte = body[at + 2];
        track.head = headByte & ~fmBit;
        const std::uint8_t crc = static_cast<std::uint8_t>(td0Crc(body.subspan(at, 3)));
        if (crc != body[at + 3])
            throw malformed(printed("the track header at %s has check byte 0x%02X but its bytes give 0x%02X",
                                    where(at).c_str(), body[at + 3], crc));
        if (track.head >= n5200::heads)
            throw malformed(printed("the track header at %s is for head %u of a two-sided disk", where(at).c_str(),
                                    track.head));
        const std::string name = trackName(track.cylinder, track.head);
        for (const Track& earlier : tracks)
            if (earlier.cylinder == track.cylinder && earlier.head == track.head)
                throw malformed(name + " is in the file twice");
        const Recording recording = wholeDiskFm || (headByte & fmBit) != 0 ? Recording::Fm : Recording::Mfm;
        at += trackHeaderSize;

        for (unsigned index = 0; index < count; ++index) {
            need(sectorHeaderSize, "a sector header of " + name);
            SectorRecord sector;
            sector.cylinder = body[at];
            sector.head = body[at + 1];
            sector.record = body[at + 2];
            sector.sizeCode = body[at + 3];
            sector.recording = recording;
            const std::uint8_t flags = body[at + 4];
            const std::uint8_t check = body[at + 5];
            const std::string sectorName = printed("sector %u on %s", sector.record, name.c_str());
            at += sectorHeaderSize;
            const bool noDataField = (flags & flag::noData) != 0;
            const bool skipped = !noDataField && (flags & flag::skipped) != 0;
            if (!noDataField && sector.sizeCode > largestSizeCode)
                throw malformed(printed("%s has size code %u; only 0-7 are known", sectorName.c_str(),
                                        sector.sizeCode));
            const std::size_t size = std::size_t{128} << (sector.sizeCode & 7);

            if (noDataField) {
                sector.status = biosResult::missingDataMark;
            } else if (skipped) {
                // The disk had data here, but its owner's file system did not
                // use it and Teledisk did not keep it.
                sector.data.assign(size, 0x00);
                sector.dataLost = true;
                sector.deleted = (flags & flag::deleted) != 0;
            } else {
                need(2, "the data of " + sectorName);
                const std::size_t length = u16At(body, at);
                if (length == 0) throw malformed(sectorName + " has an empty data block at " + where(at));
                need(2 + length, "the data of " + sectorName);
                const std::string fault = unpack(body.subspan(at + 2, length), size, sector.data);
                if (!fault.empty()) throw malformed(sectorName + ": " + fault);
                const std::uint8_t crc = static_cast<std::uint8_t>(td0Crc(sector.data));
                if (crc != check)
                    throw malformed(printed("%s has check byte 0x%02X but its data gives 0x%02X",
                                            sectorName.c_str(), check, crc));
                at += 2 + length;
                sector.deleted = (flags & flag::deleted) != 0;
                if ((flags & flag::dataError) != 0) sector.status = biosResult::dataCrcError;
            }
            track.sectors.push_back(std::move(sector));
        }
        cylinders = std::max(cylinders, track.cylinder + 1);
        tracks.push_back(std::move(track));
    }

    model = DiskModel(cylinders, n5200::heads);
    for (Track& track : tracks) model.track(track.cylinder, track.head)->sectors = std::move(track.sectors);
}

std::unique_ptr<ImageFormat> readTd0(const ImageFile& file) {
    if (file.size() > largestFile)
        throw imageError(file.path(), printed("malformed TD0 image: the file holds %llu bytes, more than an "
                                              "archive of a floppy does",
                                              static_cast<unsigned long long>(file.size())));
    const std::vector<std::uint8_t> bytes = file.readAll();
    return std::make_unique<Td0Image>(file.path(), bytes);
}

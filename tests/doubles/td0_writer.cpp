/*
 * Builds Teledisk files in memory from a layout of tracks and sectors, and finds headers in them
 * again. A layout comes from a disk model or is filled in by hand; it is written out as a plain
 * file, with each sector's data packed on the way. The compressed form is made from a finished
 * plain file, not from the layout. The searches step from record to record by the lengths stored
 * in a plain file, so they must run before those bytes are damaged or compressed.
 */
#include "doubles/td0_writer.h"

#include "host/formats/td0_image.h"
#include "host/formats/td0_lzhuf.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first: 0x1234 is written as 34 12. Bits above the sixteenth are dropped.
void putU16(Bytes& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes packRaw(const Bytes& data) {
    Bytes packed(data.size() + 1, 0);
    std::copy(data.begin(), data.end(), packed.begin() + 1);
    return packed;
}

// One record of a pair repeated over the whole sector, or nothing when the
// sector is not one pair throughout.
Bytes packPairs(const Bytes& data) {
    // Even offsets must match the first byte and odd ones the second. The empty result tells
    // packSector that this method does not fit.
    for (std::size_t at = 2; at < data.size(); ++at)
        if (data[at] != data[at % 2]) return {};
    // The count is in pairs, not bytes: 512 bytes of E5 become 01 00 01 E5 E5.
    Bytes packed{1};
    putU16(packed, data.size() / 2);
    packed.push_back(data[0]);
    packed.push_back(data[1]);
    return packed;
}

// Runs of at least four equal pairs as repeats, the rest as literals.
Bytes packRuns(const Bytes& data) {
    Bytes packed{2};
    Bytes literal;
    // A literal's length is a single byte, so 600 bytes go out as blocks of 255, 255 and 90. With
    // nothing gathered it writes nothing.
    auto flush = [&] {
        for (std::size_t at = 0; at < literal.size(); at += 255) {
            const std::size_t length = std::min<std::size_t>(255, literal.size() - at);
            packed.push_back(0);
            packed.push_back(static_cast<std::uint8_t>(length));
            packed.insert(packed.end(), literal.begin() + static_cast<std::ptrdiff_t>(at),
                          literal.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        literal.clear();
    };
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t pairs = 0;
        // The count stops at 255 to fit its byte. 512 equal bytes give one repeat of 255 pairs,
        // and the two bytes left over become a literal, 9 bytes in all with the method byte.
        while (at + 2 * pairs + 1 < data.size() && pairs < 255 && data[at + 2 * pairs] == data[at] &&
               data[at + 2 * pairs + 1] == data[at + 1])
            ++pairs;
        if (pairs >= 4) {
            // The literals gathered so far lie before this run in the sector, so they must be
            // written first.
            flush();
            packed.push_back(1);
            packed.push_back(static_cast<std::uint8_t>(pairs));
            packed.push_back(data[at]);
            packed.push_back(data[at + 1]);
            at += 2 * pairs;
        } else {
            // One byte at a time, so a run may also start at an odd offset.
            literal.push_back(data[at++]);
        }
    }
    flush();
    return packed;
}

Bytes packSector(const Td0Sector& sector) {
    switch (sector.method) {
    case 0: return packRaw(sector.data);
    case 1: {
        Bytes pairs = packPairs(sector.data);
        if (pairs.empty()) throw std::invalid_argument("method 1 needs a sector of one repeated pair");
        return pairs;
    }
    case 2: return packRuns(sector.data);
    default: break;
    }
    // Raw data is the fallback; another method wins only when strictly shorter, so a tie stays
    // with the lower method number.
    Bytes best = packRaw(sector.data);
    for (Bytes other : {packPairs(sector.data), packRuns(sector.data)})
        if (!other.empty() && other.size() < best.size()) best = std::move(other);
    return best;
}

// Bits first to last, each byte from its top bit, the last one padded with zeros.
class BitWriter {
public:
    void put(unsigned value, unsigned count) {
        // From the highest of the count bits down: the value 5 in 3 bits goes out as 1, 0, 1.
        for (unsigned bit = count; bit-- > 0;) put((value >> bit & 1) != 0);
    }
    void put(bool bit) {
        if (used == 0) bytes.push_back(0);
        if (bit) bytes.back() = static_cast<std::uint8_t>(bytes.back() | 0x80 >> used);
        used = (used + 1) % 8;
    }
    Bytes bytes;

private:
    unsigned used = 0;
};

// LZ77 by the last place each three bytes were seen, coded as Teledisk's
// advanced compression wants it.
Bytes compress(std::span<const std::uint8_t> input) {
    using namespace td0Lzhuf;
    HuffmanTree tree;
    BitWriter out;
    std::unordered_map<std::uint32_t, std::size_t> seen;
    auto key = [&](std::size_t at) { return input[at] | input[at + 1] << 8 | input[at + 2] << 16; };
    auto code = [&](unsigned symbol) {
        // The symbol is counted after its code is written. A decoder can update its tree only once
        // it knows the symbol, so both trees stay alike.
        for (bool bit : tree.codeOf(symbol)) out.put(bit);
        tree.count(symbol);
    };
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t length = 0;
        std::size_t from = 0;
        if (at + shortestMatch <= input.size()) {
            const auto found = seen.find(static_cast<std::uint32_t>(key(at)));
            // Keep well inside the ring.
            if (found != seen.end() && at - found->second < ringSize - 16) {
                from = found->second;
                // The match may run on past at into the bytes it is itself coding, so a long run
                // of one byte matches from one place back.
                while (length < longestMatch && at + length < input.size() &&
                       input[from + length] == input[at + length])
                    ++length;
            }
        }
        const std::size_t step = length >= shortestMatch ? length : 1;
        if (length >= shortestMatch) {
            // Symbols below 256 are plain bytes; 256 stands for the shortest match and each one
            // above it for a byte more.
            code(static_cast<unsigned>(256 + length - shortestMatch));
            // Stored less one, as no match is 0 back. A match 200 back gives 199, which is 3 * 64
            // + 7: 3 goes through the distance code and 7 follows as six plain bits.
            const std::size_t distance = at - from - 1;
            const DistanceCode high = distanceCode(static_cast<unsigned>(distance >> 6));
            out.put(high.code, high.bits);
            out.put(static_cast<unsigned>(distance & 0x3F), 6);
        } else {
            code(input[at]);
        }
        // Places inside a match are entered too, and a later place replaces an earlier one, so a
        // search finds the nearest.
        for (std::size_t i = 0; i < step; ++i)
            if (at + i + shortestMatch <= input.size()) seen[static_cast<std::uint32_t>(key(at + i))] = at + i;
        at += step;
    }
    return out.bytes;
}

std::uint8_t lowCrc(std::span<const std::uint8_t> bytes) { return static_cast<std::uint8_t>(td0Crc(bytes)); }

// Walks a plain file's tracks and sectors, calling each(track header
// offset, sector header offset or npos, cylinder, head).
template <typename Each>
void walk(std::span<const std::uint8_t> file, Each each) {
    std::size_t at = 12;
    // The comment block has ten bytes ahead of its text, with the text's length in the third and
    // fourth.
    if ((file[7] & 0x80) != 0) at += 10 + (file[at + 2] | file[at + 3] << 8);
    while (at < file.size() && file[at] != 0xFF) {
        const std::size_t track = at;
        const unsigned count = file[at];
        at += 4;
        for (unsigned index = 0; index < count; ++index) {
            each(track, at);
            const std::uint8_t flags = file[at + 4];
            const bool data = (flags & 0x30) == 0 && file[at + 3] < 8;
            at += 6;
            // The length counts the method byte, so a sector packed to 5 bytes takes 6 + 2 + 5 =
            // 13 in the file.
            if (data) at += 2 + (file[at] | file[at + 1] << 8);
        }
        // A track without sectors is still reported once, so that td0TrackHeader can find it.
        if (count == 0) each(track, std::size_t(-1));
    }
}

}  // namespace

Td0Layout td0LayoutOf(const DiskModel& disk) {
    Td0Layout layout;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
            if (sectors.empty()) continue;
            Td0Track track;
            track.cylinder = cylinder;
            track.head = head;
            // The first sector decides for the whole track, since a track header has just one FM
            // bit.
            track.fm = sectors.front().recording == Recording::Fm;
            for (const SectorRecord& record : sectors) {
                Td0Sector sector;
                sector.cylinder = record.cylinder;
                sector.head = record.head;
                sector.record = record.record;
                sector.sizeCode = record.sizeCode;
                if (record.deleted) sector.flags |= td0Flag::deleted;
                if (record.status == biosResult::dataCrcError) sector.flags |= td0Flag::dataError;
                // Assigned, not added: a sector without data loses the flags set above and keeps
                // its data empty.
                if (record.status == biosResult::missingDataMark) sector.flags = td0Flag::noData;
                else sector.data = record.data;
                track.sectors.push_back(std::move(sector));
            }
            layout.tracks.push_back(std::move(track));
        }
    }
    return layout;
}

std::vector<std::uint8_t> td0File(const Td0Layout& layout) {
    Bytes file{'T', 'D', 0, 0x5A, layout.version, layout.dataRate, 2,
               static_cast<std::uint8_t>(layout.comment.empty() ? 0 : 0x80), 0, 2};
    // Covers the ten bytes written so far, so it must come after them and before anything else.
    putU16(file, td0Crc(file));
    if (!layout.comment.empty()) {
        Bytes block;
        putU16(block, layout.comment.size() + 1);
        for (std::uint8_t part : {124, 2, 14, 9, 30, 5}) block.push_back(part);
        // Lines end in a zero byte and so does the text, which the length counts: "AB\nC" has
        // length 5.
        for (char c : layout.comment) block.push_back(c == '\n' ? 0 : static_cast<std::uint8_t>(c));
        block.push_back(0);
        // The CRC covers the whole block but stands ahead of it, so the block is built apart
        // first.
        putU16(file, td0Crc(block));
        file.insert(file.end(), block.begin(), block.end());
    }
    for (const Td0Track& track : layout.tracks) {
        const std::size_t header = file.size();
        // One byte holds the count, and 0xFF in its place ends the file's tracks, so a track can
        // have at most 254 sectors.
        file.push_back(static_cast<std::uint8_t>(track.sectors.size()));
        file.push_back(static_cast<std::uint8_t>(track.cylinder));
        file.push_back(static_cast<std::uint8_t>(track.head | (track.fm ? 0x80 : 0)));
        file.push_back(lowCrc(std::span(file).subspan(header, 3)));
        for (const Td0Sector& sector : track.sectors) {
            const std::size_t at = file.size();
            file.insert(file.end(), {sector.cylinder, sector.head, sector.record, sector.sizeCode, sector.flags});
            const bool data = (sector.flags & (td0Flag::skipped | td0Flag::noData)) == 0;
            // With data the byte checks the sector's unpacked contents, otherwise the five header
            // bytes before it.
            file.push_back(data ? lowCrc(sector.data) : lowCrc(std::span(file).subspan(at, 5)));
            if (!data) continue;
            const Bytes packed = packSector(sector);
            putU16(file, packed.size());
            file.insert(file.end(), packed.begin(), packed.end());
        }
    }
    file.insert(file.end(), {0xFF, 0x00, 0x00, 0x00});
    return file;
}

std::vector<std::uint8_t> td0Compressed(std::span<const std::uint8_t> plain) {
    // Leaves out the old CRC, which the changed signature makes wrong; the compressed part starts
    // after it, at offset 12.
    Bytes file(plain.begin(), plain.begin() + 10);
    file[0] = 't';
    file[1] = 'd';
    putU16(file, td0Crc(file));
    const Bytes packed = compress(plain.subspan(12));
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

std::size_t td0SectorHeader(std::span<const std::uint8_t> plain, unsigned cylinder, unsigned head, unsigned record) {
    // Offset 0 belongs to the file header, so 0 can mean not found. The walk cannot stop early, so
    // the test for 0 keeps the first match when a record number occurs twice. Cylinder and head
    // are compared with the track header, not with the sector's own ID, and the mask takes off the
    // FM bit.
    std::size_t found = 0;
    walk(plain, [&](std::size_t track, std::size_t sector) {
        if (found == 0 && sector != std::size_t(-1) && plain[track + 1] == cylinder &&
            (plain[track + 2] & 0x7F) == head && plain[sector + 2] == record)
            found = sector;
    });
    if (found == 0) throw std::out_of_range("no such sector in the TD0 file");
    return found;
}

std::size_t td0TrackHeader(std::span<const std::uint8_t> plain, unsigned cylinder, unsigned head) {
    std::size_t found = 0;
    walk(plain, [&](std::size_t track, std::size_t) {
        if (found == 0 && plain[track + 1] == cylinder && (plain[track + 2] & 0x7F) == head) found = track;
    });
    if (found == 0) throw std::out_of_range("no such track in the TD0 file");
    return found;
}

std::uint8_t td0SectorFlags(std::span<const std::uint8_t> plain, unsigned cylinder, unsigned head, unsigned record) {
    // The flags are the fifth byte of the sector header; a sector that is not there throws
    // std::out_of_range.
    return plain[td0SectorHeader(plain, cylinder, head, record) + 4];
}

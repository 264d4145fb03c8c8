/*
 * Turns a disk model into the bytes of an NFD file of either revision, wholly in memory. Both
 * revisions start from one header routine and fill a sector's entry through one shared routine,
 * which takes its status bytes from the exported mapping. For r0 the entries sit in a fixed table
 * and the data is appended as the table is walked; for r1 track blocks and data grow in two
 * buffers that are joined last. The entries hold no data offsets, so entries and data must stay in
 * the same order.
 */
#include "doubles/nfd_writer.h"

#include "host/formats/little_endian.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies exactly 14 characters of the signature, without its terminator, so it must have at least
// that many. Bytes not set here stay zero.
Bytes header(const char* signature, std::size_t size, bool writeProtected) {
    Bytes bytes(size, 0);
    std::memcpy(bytes.data(), signature, 14);
    const std::string comment = "made for a test";
    std::copy(comment.begin(), comment.end(), bytes.begin() + 0x10);
    putU32(bytes, 0x110, static_cast<std::uint32_t>(size));
    bytes[0x114] = writeProtected ? 1 : 0;
    bytes[0x115] = 2;
    return bytes;
}

// The first ten bytes of an entry, the same in both revisions.
void putEntry(Bytes& bytes, std::size_t at, const SectorRecord& sector) {
    const NfdStatusBytes status = nfdStatusBytes(sector);
    // Bytes from 10 on are left to the caller, as the revisions differ there: r0 puts 0x90 at 10,
    // r1 the retry count at 10 and 0x90 at 11.
    const std::uint8_t fields[10] = {sector.cylinder,
                                     sector.head,
                                     sector.record,
                                     sector.sizeCode,
                                     static_cast<std::uint8_t>(sector.recording == Recording::Mfm ? 1 : 0),
                                     static_cast<std::uint8_t>(sector.deleted ? 1 : 0),
                                     sector.readResult(),
                                     status.st0,
                                     status.st1,
                                     status.st2};
    std::copy(std::begin(fields), std::end(fields), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Pads with zeros or cuts to the length the size code gives: code 2 makes 128 << 2 = 512 bytes.
// The entry carries only the code, so another length would shift the data of the sectors after it.
Bytes fullData(const SectorRecord& sector) {
    Bytes data = sector.data;
    data.resize(std::size_t{128} << sector.sizeCode, 0x00);
    return data;
}

}  // namespace

// The four statuses listed set 0x40 in ST0, an abnormal end; others leave just the head there. A
// deleted mark adds 0x40 to ST2 and leaves ST0 alone. Head 1, status 0xB0 and deleted give 0x44,
// 0x20, 0x60.
NfdStatusBytes nfdStatusBytes(const SectorRecord& sector) {
    NfdStatusBytes bytes;
    bytes.st0 = static_cast<std::uint8_t>(sector.head << 2);
    switch (sector.status) {
    case 0xA0: bytes.st0 |= 0x40; bytes.st1 = 0x20; break;
    case 0xB0: bytes.st0 |= 0x40; bytes.st1 = 0x20; bytes.st2 = 0x20; break;
    case 0xE0: bytes.st0 |= 0x40; bytes.st1 = 0x01; break;
    case 0xF0: bytes.st0 |= 0x40; bytes.st2 = 0x01; break;
    default: break;
    }
    if (sector.deleted) bytes.st2 |= 0x40;
    return bytes;
}

std::vector<std::uint8_t> nfdR0File(const DiskModel& disk, bool writeProtected) {
    constexpr std::size_t table = 0x120;
    // The table ends at 0x120 + 163 x 26 x 16 = 0x10A00; 16 zero bytes follow before the data.
    constexpr std::size_t size = 0x10A10;
    Bytes file = header("T98FDDIMAGE.R0", size, writeProtected);
    for (std::size_t track = 0; track < 163; ++track) {
        // Marks all 26 slots unused first, also on a track the disk lacks; putEntry then writes
        // the cylinder over the mark.
        for (std::size_t slot = 0; slot < 26; ++slot) file[table + (track * 26 + slot) * 16] = 0xFF;
        const TrackRecord* records = disk.track(static_cast<unsigned>(track / 2), static_cast<unsigned>(track % 2));
        if (records == nullptr) continue;
        if (records->sectors.size() > 26) throw std::invalid_argument("an r0 track holds 26 sectors at the most");
        for (std::size_t slot = 0; slot < records->sectors.size(); ++slot) {
            const SectorRecord& sector = records->sectors[slot];
            const std::size_t at = table + (track * 26 + slot) * 16;
            putEntry(file, at, sector);
            file[at + 10] = 0x90;
            const Bytes data = fullData(sector);
            file.insert(file.end(), data.begin(), data.end());
        }
    }
    return file;
}

std::vector<std::uint8_t> nfdR1File(const DiskModel& disk, const NfdR1Extras& extras) {
    Bytes blocks;
    Bytes data;
    std::vector<std::uint32_t> offsets(164, 0);
    constexpr std::size_t headerSize = 0x3C0;
    for (unsigned cylinder = 0; cylinder < std::min(disk.cylinders(), 82u); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
            const auto special = extras.specials.find({cylinder, head});
            const std::size_t specials = special == extras.specials.end() ? 0 : special->second.size();
            // A track with neither keeps offset 0 and gets no block; special reads alone are
            // enough for one.
            if (sectors.empty() && specials == 0) continue;
            // Taken before the block is appended, so it points at the block's first byte, counted
            // from the start of the file.
            offsets[cylinder * 2 + head] = static_cast<std::uint32_t>(headerSize + blocks.size());
            Bytes block(16 + 16 * (sectors.size() + specials), 0);
            block[0] = static_cast<std::uint8_t>(sectors.size());
            block[2] = static_cast<std::uint8_t>(specials);
            for (std::size_t index = 0; index < sectors.size(); ++index) {
                const SectorRecord& sector = sectors[index];
                const std::size_t at = 16 + 16 * index;
                putEntry(block, at, sector);
                const auto retry = extras.retries.find({cylinder, head, index});
                const std::uint8_t retries = retry == extras.retries.end() ? 0 : retry->second;
                block[at + 10] = retries;
                block[at + 11] = 0x90;
                Bytes copy = fullData(sector);
                data.insert(data.end(), copy.begin(), copy.end());
                // Inverted only after the true data went in, so the first copy is the good one.
                for (std::uint8_t& byte : copy) byte = static_cast<std::uint8_t>(~byte);
                for (unsigned again = 0; again < retries; ++again) data.insert(data.end(), copy.begin(), copy.end());
            }
            for (std::size_t index = 0; index < specials; ++index) {
                const NfdSpecialRead& read = special->second[index];
                const std::size_t at = 16 + 16 * (sectors.size() + index);
                block[at] = 0x02;  // READ TRACK
                block[at + 9] = read.retries;
                putU32(block, at + 10, read.length);
                block[at + 14] = 0x90;
                // Two retries of length 100 lay down 300 bytes, after the data of the track's
                // sectors.
                data.insert(data.end(), (1 + std::size_t{read.retries}) * read.length, 0x4E);
            }
            blocks.insert(blocks.end(), block.begin(), block.end());
        }
    }
    Bytes file = header("T98FDDIMAGE.R1", headerSize, false);
    for (std::size_t track = 0; track < 164; ++track) putU32(file, 0x120 + 4 * track, offsets[track]);
    // Replaces the bare header size that header() stored, now that the length of the blocks is
    // known.
    putU32(file, 0x110, static_cast<std::uint32_t>(headerSize + blocks.size()));
    file.insert(file.end(), blocks.begin(), blocks.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

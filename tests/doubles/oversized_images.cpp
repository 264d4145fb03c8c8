/*
 * Builds disk images that describe far more data or time than their own bytes hold, each returned
 * with a file name and a short description. They get there by pointing many revolutions at one
 * block, by long ticks and runs of overflow codes, by a very low bit rate, or by sectors that are
 * skipped or packed into a fill byte. One function gathers them all in a list; the sparse KryoFlux
 * track stands apart, as it is written straight to a path with a size the caller picks.
 */
#include "doubles/oversized_images.h"

#include "doubles/flux_files.h"
#include "doubles/td0_writer.h"
#include "host/formats/little_endian.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Grows the vector first, because putU32 writes into bytes that already exist.
void appendU32(Bytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    putU32(bytes, bytes.size() - 4, value);
}

// An SCP header and full track table, cued at the index, 16-bit cells.
Bytes scpHeader(unsigned revolutions, unsigned lastEntry, std::uint8_t resolution) {
    // 16 header bytes and 168 table entries of 4 bytes make 0x2B0. An entry left at zero has no
    // track.
    Bytes file(0x2B0, 0);
    std::memcpy(file.data(), "SCP", 3);
    file[3] = 0x19;
    file[5] = static_cast<std::uint8_t>(revolutions);
    file[7] = static_cast<std::uint8_t>(lastEntry);
    file[8] = 0x01 | 0x02;
    file[0x0B] = resolution;
    return file;
}

// Track headers for entries 0..lastEntry, each of revolutions entries that
// all give indexTicks and point at one block of cells laid after the last.
Bytes scpOfSharedBlock(unsigned revolutions, unsigned lastEntry, std::uint32_t indexTicks,
                       const std::vector<std::uint16_t>& cells) {
    // The block's place is worked out before any track header is written, so each can point ahead
    // to it. With 255 revolutions a track header is 4 + 12 x 255 = 3,064 bytes.
    Bytes file = scpHeader(revolutions, lastEntry, 0);
    const std::size_t trackHeader = 4 + 12 * std::size_t{revolutions};
    const std::size_t block = file.size() + (lastEntry + 1) * trackHeader;
    for (unsigned entry = 0; entry <= lastEntry; ++entry) {
        const std::size_t at = file.size();
        putU32(file, 0x10 + 4 * entry, static_cast<std::uint32_t>(at));
        file.insert(file.end(), {'T', 'R', 'K', static_cast<std::uint8_t>(entry)});
        for (unsigned revolution = 0; revolution < revolutions; ++revolution) {
            appendU32(file, indexTicks);
            appendU32(file, static_cast<std::uint32_t>(cells.size()));
            // The offset counts from this track's own header, so it shrinks from entry to entry:
            // for 168 such tracks from 514,752 down to 3,064, all reaching the same block.
            appendU32(file, static_cast<std::uint32_t>(block - at));
        }
    }
    // Cells are stored high byte first, unlike the 32-bit fields above.
    for (const std::uint16_t cell : cells) file.insert(file.end(), {static_cast<std::uint8_t>(cell >> 8), static_cast<std::uint8_t>(cell)});
    return file;
}

}  // namespace

// One cell of 60,000 ticks lasts 384 ms, longer than the whole revolution the index claims; 2,400
// of them last over 15 minutes.
OversizedImage scpOfLongTicks() {
    ScpLayout layout;
    layout.resolution = 255;
    for (unsigned entry = 0; entry < 2; ++entry) {
        ScpTrack track;
        track.entry = entry;
        track.revolutions = {std::vector<std::uint16_t>(2400, 60000)};
        track.indexTicks = {26042};  // 166.7 ms at 6.4 us a tick
        layout.tracks.push_back(track);
    }
    return {"long-ticks.scp", "6.4 us ticks, 2 tracks of 2,400 cells", scpFile(layout)};
}

// 168 x 255 x 30,000 is about 1.29 billion cells to decode, from a block of 60,000 bytes.
OversizedImage scpOfRevolutionsOfOneBlock() {
    return {"one-block.scp", "168 tracks of 255 revolutions, all one block of 30,000 cells",
            scpOfSharedBlock(255, 167, 6'666'667, std::vector<std::uint16_t>(30'000, 80))};
}

// The cells add up to 11,200,000 ticks or 280 ms, while the index gives 8,000,000 ticks or 200 ms,
// so the flux outlasts its revolution.
OversizedImage scpOfLongRevolutionBlocks() {
    return {"long-block.scp", "32 revolutions of one track, all one block of 140,000 cells",
            scpOfSharedBlock(32, 0, 8'000'000, std::vector<std::uint16_t>(140'000, 80))};
}

OversizedImage scpOfOverflowCells() {
    ScpLayout layout;
    ScpTrack track;
    // 99 overflow words and then a cell, 400 times: 162 ms between two transitions.
    std::vector<std::uint16_t> cells;
    // A zero word adds 65,536 ticks to the next cell, so each round is 99 x 65,536 + 80 =
    // 6,488,144 ticks. All 400 last about 65 seconds under an index time of 166.7 ms.
    for (unsigned transition = 0; transition < 400; ++transition) {
        cells.insert(cells.end(), 99, 0);
        cells.push_back(80);
    }
    track.revolutions = {cells};
    track.indexTicks = {6'666'667};
    layout.tracks.push_back(track);
    return {"overflow-cells.scp", "25 ns ticks, 40,000 cells nearly all overflow words", scpFile(layout)};
}

namespace {

// Each sector claims 128 << 7 = 16,384 bytes but is given no data, so the 129,540 sectors stand
// for about 2.1 GB. Cylinders end at 254 and records at 254, so both fit their byte fields.
Bytes skippedSectorsPlain() {
    Td0Layout layout;
    for (unsigned track = 0; track < 510; ++track) {
        Td0Track read;
        read.cylinder = track / 2;
        read.head = track % 2;
        for (unsigned record = 1; record <= 254; ++record) {
            Td0Sector sector;
            sector.cylinder = static_cast<std::uint8_t>(read.cylinder);
            sector.head = static_cast<std::uint8_t>(read.head);
            sector.record = static_cast<std::uint8_t>(record);
            sector.sizeCode = 7;
            sector.flags = td0Flag::skipped;
            read.sectors.push_back(sector);
        }
        layout.tracks.push_back(read);
    }
    return td0File(layout);
}

}  // namespace

OversizedImage td0OfSkippedSectors() {
    return {"skipped.td0", "510 tracks of 254 skipped 16 KB sectors", skippedSectorsPlain()};
}

OversizedImage td0OfSkippedSectorsCompressed() {
    return {"skipped-compressed.td0", "the same, compressed", td0Compressed(skippedSectorsPlain())};
}

OversizedImage kryofluxOfOverflowRuns() {
    Bytes stream;
    const std::string info = "name=oversized, sck=1000000, ick=1000000";
    // The length counts the terminating zero pushed below. Its high byte is fixed at 0, so the
    // text must stay under 255 characters.
    stream.insert(stream.end(), {0x0D, 0x04, static_cast<std::uint8_t>(info.size() + 1), 0});
    stream.insert(stream.end(), info.begin(), info.end());
    stream.push_back(0);
    // Each 0x0B adds 65,536 ticks to the flux value that follows: 60,000 of them make
    // 3,932,160,000 ticks, over an hour at 1 MHz and more than a signed 32-bit count can hold.
    stream.insert(stream.end(), 60'000, 0x0B);
    stream.push_back(0x20);
    stream.insert(stream.end(), {0x0D, 0x0D, 0x0D, 0x0D});
    return {"track00.0.raw", "1 MHz sample clock, 60,000 overflow blocks", stream};
}

// A side is 131,072 bits, which at this rate lasts over a minute where a real turn takes a
// fraction of a second.
OversizedImage hfeAtOneKilobit() {
    HfeLayout layout;
    layout.bitrateKbps = 1;
    for (unsigned cylinder = 0; cylinder < 2; ++cylinder) layout.cylinders.push_back({Bytes(16384, 0x22), Bytes(16384, 0x22)});
    return {"slow.hfe", "1 kbit/s, two cylinders of 16 KB a side", hfeFile(layout)};
}

OversizedImage imdOfPackedSectors() {
    const std::string header = "IMD 1.18: 01/01/2000 00:00:00\r\noversized\x1A";
    Bytes file(header.begin(), header.end());
    for (unsigned track = 0; track < 512; ++track) {
        // Size code 6 means 8,192 bytes a sector. The head byte is just 0 or 1, with no flag bits,
        // so only the record numbers come before the sectors.
        file.insert(file.end(), {3, static_cast<std::uint8_t>(track / 2), static_cast<std::uint8_t>(track % 2), 64, 6});
        for (unsigned record = 1; record <= 64; ++record) file.push_back(static_cast<std::uint8_t>(record));
        // Type 2 stands for a sector filled with one byte, so two bytes unpack to 8,192 and the
        // whole file to 256 MB.
        for (unsigned record = 1; record <= 64; ++record) file.insert(file.end(), {2, 0xE5});
    }
    return {"packed.imd", "512 tracks of 64 packed 8 KB sectors", file};
}

// Every call builds all the images anew, and the skipped-sector image twice, once for its
// compressed form.
std::vector<OversizedImage> oversizedImages() {
    return {scpOfLongTicks(),      scpOfRevolutionsOfOneBlock(), scpOfLongRevolutionBlocks(),
            scpOfOverflowCells(),  td0OfSkippedSectors(),        td0OfSkippedSectorsCompressed(),
            kryofluxOfOverflowRuns(), hfeAtOneKilobit(),         imdOfPackedSectors()};
}

// A size below the length of the opening block would cut that block short. On failure it throws
// and leaves the file where it is.
void writeSparseKryoFluxTrack(const std::string& path, std::uint64_t size) {
    const std::string info = "name=sparse, sck=24027428.5714286";
    Bytes opening{0x0D, 0x04, static_cast<std::uint8_t>(info.size() + 1), 0};
    opening.insert(opening.end(), info.begin(), info.end());
    opening.push_back(0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    // The file is stretched only once the opening is written in full. The added length reads as
    // zeros and, where the file system supports holes, takes up no disk space.
    const bool written = ::write(fd, opening.data(), opening.size()) == static_cast<ssize_t>(opening.size()) &&
                         ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    // Kept before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (!written) throw std::runtime_error(path + ": " + std::strerror(error));
}

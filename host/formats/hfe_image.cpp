#include "host/formats/hfe_image.h"

#include "host/formats/flux_image.h"
#include "host/files/image_error.h"
#include "host/flux/track_encoder.h"
#include "host/formats/flux_writing.h"
#include "host/formats/little_endian.h"
#include "host/formats/track_threads.h"
#include "host/model/disk_bounds.h"
#include "host/text/printed_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

// An HFE file, integers little-endian, in blocks of 512 bytes:
//
//   00  8  "HXCPICFE" (version 1) or "HXCHFEV3" (version 3)
//   08  1  revision
//   09  1  tracks (cylinders), 0A sides
//   0B  1  encoding
//   0C  2  bit rate in kbit/s of data: a cell is half a data bit
//   0E  2  rpm, 10 interface mode, 11 reserved
//   12  2  the track list's block
//   14  1  write allowed, 15 single step, 16-19 alternative encodings
//
// The track list: per cylinder a u16 first block and a u16 length in bytes
// of both sides together. A track's blocks hold 256 bytes of side 0 and
// then 256 of side 1. Cells go least significant bit first.
//
// Version 3: a byte whose bits, reversed, start with four 1s is an opcode:
// F0 nothing, F1 the index pulse, F2 a new cell width (the next byte,
// reversed, in 1/36 us), F3 the next byte holds only its last 8-n cells
// (n in the byte after the opcode), F4 eight weak cells.

namespace {

constexpr std::size_t blockBytes = 512;
constexpr std::size_t sideChunk = 256;
constexpr std::size_t headerBytes = 0x1A;
// Version 3 counts time in 1/36 us.
constexpr double version3TickNanoseconds = 1000.0 / 36.0;

constexpr std::array<std::uint8_t, 256> reversedBytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((value >> bit & 1) != 0) reversed |= 0x80u >> bit;
        table[value] = static_cast<std::uint8_t>(reversed);
    }
    return table;
}();

// Where in the file a side's last byte of a track lies, plus one.
std::uint64_t sideEnd(std::uint64_t trackOffset, std::size_t sideBytes, unsigned head) {
    if (sideBytes == 0) return trackOffset;
    const std::size_t blocks = (sideBytes + sideChunk - 1) / sideChunk;
    return trackOffset + (blocks - 1) * blockBytes + head * sideChunk + (sideBytes - (blocks - 1) * sideChunk);
}

// The transitions of a byte of cells, least significant bit first: how
// many, the cells of the first and the last, and the gaps from each to
// the next.
struct CellByte {
    std::array<std::uint32_t, 8> gaps{};  // gaps[k]: from transition k - 1 to k; gaps[0] unused
    std::uint8_t count = 0;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
};

constexpr std::array<CellByte, 256> cellBytes = [] {
    std::array<CellByte, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        CellByte& pattern = table[value];
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((value >> bit & 1) == 0) continue;
            if (pattern.count == 0) pattern.first = static_cast<std::uint8_t>(bit);
            else pattern.gaps[pattern.count] = bit - pattern.last;
            pattern.last = static_cast<std::uint8_t>(bit);
            ++pattern.count;
        }
    }
    return table;
}();

// The 1 bits of a word, added up in place: two bits at a time, then four,
// then the bytes' counts summed by one multiplication.
unsigned onesIn(std::uint64_t bits) {
    bits -= bits >> 1 & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + (bits >> 2 & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>(bits * 0x0101010101010101u >> 56);
}

// Transition times to the intervals of one revolution that repeats: the
// first interval runs from the last transition round to the first.
class RepeatingTrack {
public:
    void transitionAt(std::uint64_t time) {
        if (!any) {
            first = time;
            any = true;
            capture.intervals.push_back(0);
        } else {
            capture.intervals.push_back(static_cast<std::uint32_t>(time - last));
        }
        last = time;
    }

    // Cells all of one width, each byte's least significant bit first,
    // a 1 a transition: one at cell k comes at time k. For a track with no
    // transitions yet.
    void cellsOfOneWidth(std::span<const std::uint8_t> cells) {
        // Counted eight bytes at a time, in whatever order they load.
        std::size_t transitions = 0;
        std::size_t at = 0;
        for (; at + 8 <= cells.size(); at += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, cells.data() + at, sizeof eight);
            transitions += onesIn(eight);
        }
        for (; at < cells.size(); ++at) transitions += cellBytes[cells[at]].count;
        if (transitions == 0) return;
        // Each byte's gaps are copied eight at a time, the next byte's going
        // over those past its own count: the intervals have room for eight
        // past the last until they are cut to size.
        std::vector<std::uint32_t>& intervals = capture.intervals;
        intervals.resize(transitions + 8);
        std::uint32_t* const out = intervals.data();
        std::size_t written = 0;
        std::uint64_t previous = 0;
        for (std::size_t byte = 0; byte < cells.size(); ++byte) {
            const CellByte& pattern = cellBytes[cells[byte]];
            std::memcpy(out + written, pattern.gaps.data(), sizeof pattern.gaps);
            const std::uint64_t cell = byte * 8;
            out[written] = static_cast<std::uint32_t>(cell + pattern.first - previous);
            written += pattern.count;
            previous = pattern.count != 0 ? cell + pattern.last : previous;
        }
        intervals.resize(transitions);
        any = true;
        first = intervals[0];
        last = previous;
    }

    // indexTime: where the revolution's index pulse falls, from its start.
    FluxTrackCapture finish(std::uint64_t revolutionTime, std::uint64_t indexTime, double tickNanoseconds) {
        capture.tickNanoseconds = tickNanoseconds;
        capture.repeats = true;
        std::vector<std::uint32_t>& intervals = capture.intervals;
        if (any) intervals[0] = static_cast<std::uint32_t>(revolutionTime - last + first);
        // The pulse comes before the first interval that ends at or after it;
        // past the last transition it falls in the interval that wraps round.
        std::size_t before = 0;
        if (any && indexTime > first) {
            std::uint64_t time = first;
            for (before = 1; before < intervals.size(); ++before) {
                time += intervals[before];
                if (time >= indexTime) break;
            }
            if (before == intervals.size()) before = 0;
        }
        std::rotate(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(before), intervals.end());
        capture.indexAt = {0, intervals.size()};
        return std::move(capture);
    }

private:
    FluxTrackCapture capture;
    bool any = false;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

}  // namespace

HfeFluxSource::HfeFluxSource(const ImageFile& image) : file(image) {
    auto malformed = [this](const std::string& reason) {
        return imageError(file.path(), "malformed HFE image: " + reason);
    };
    const std::uint64_t size = file.size();
    const std::vector<std::uint8_t> header = file.read(0, headerBytes);
    if (header.size() < 8) throw malformed("no HFE signature");
    if (std::memcmp(header.data(), "HXCPICFE", 8) == 0) opcodes = false;
    else if (std::memcmp(header.data(), "HXCHFEV3", 8) == 0) opcodes = true;
    else throw malformed("no HFE signature");
    if (header.size() < headerBytes) throw malformed("the file ends inside its header");

    const unsigned trackCount = header[9];
    sides = header[0x0A];
    bitrate = u16At(header, 0x0C);
    const std::uint64_t listOffset = std::uint64_t{u16At(header, 0x12)} * blockBytes;
    if (trackCount == 0) throw malformed("the header gives no tracks");
    if (sides < 1 || sides > 2) throw malformed("the header gives " + std::to_string(sides) + " sides");
    if (bitrate == 0) throw malformed("the header gives a bit rate of 0");
    if (const double cell = 1e6 / (2.0 * bitrate); cell > captureBounds::longestTickNanoseconds)
        throw malformed(printed("a bit rate of %u kbit/s: cells of %.0f ns, longer than a cell of the slowest "
                                "recording (%.0f ns)",
                                bitrate, cell, captureBounds::longestTickNanoseconds));
    if (trackCount > diskBounds::mostCylinders)
        throw malformed(printed("the header gives %u tracks, past the %u cylinders a drive reaches", trackCount,
                                diskBounds::mostCylinders));
    if (listOffset < headerBytes) throw malformed("the track list would lie inside the header");
    if (listOffset + 4 * std::uint64_t{trackCount} > size)
        throw malformed("the track list at " + hexNumber(listOffset) + " runs past the end of the file");

    const std::vector<std::uint8_t> list = file.read(listOffset, 4 * std::size_t{trackCount});
    if (list.size() < 4 * std::size_t{trackCount})
        throw malformed("the track list at " + hexNumber(listOffset) + " runs past the end of the file");
    for (unsigned cylinder = 0; cylinder < trackCount; ++cylinder) {
        TrackPlace place;
        place.offset = std::uint64_t{u16At(list, 4 * cylinder)} * blockBytes;
        place.length = u16At(list, 4 * cylinder + 2);
        if (place.length != 0) {
            if (place.offset < blockBytes)
                throw malformed("the track of cylinder " + std::to_string(cylinder) + " would lie inside the header");
            if (sideEnd(place.offset, place.length / 2, sides - 1) > size)
                throw malformed("the track of cylinder " + std::to_string(cylinder) + " at " + hexNumber(place.offset) +
                                " runs past the end of the file");
        }
        places.push_back(place);
    }
}

std::size_t HfeFluxSource::intervalsAtMost(unsigned cylinder, unsigned head) const {
    if (cylinder >= places.size() || head >= sides) return 0;
    // At most a transition a cell, eight cells a byte.
    return places[cylinder].length / 2 * 8;
}

std::optional<FluxTrackCapture> HfeFluxSource::track(unsigned cylinder, unsigned head) const {
    if (cylinder >= places.size() || head >= sides) return std::nullopt;
    const TrackPlace& place = places[cylinder];
    const std::size_t sideBytes = place.length / 2;
    if (sideBytes == 0) return std::nullopt;

    const std::size_t span = static_cast<std::size_t>(sideEnd(place.offset, sideBytes, head) - place.offset);
    const std::vector<std::uint8_t> blocks = file.read(place.offset, span);
    if (blocks.size() < span)
        throw imageError(file.path(), "malformed HFE image: the track of " + trackName(cylinder, head) + " is cut short");
    std::vector<std::uint8_t> cells;
    cells.reserve(sideBytes);
    for (std::size_t at = head * sideChunk; cells.size() < sideBytes; at += blockBytes) {
        const std::size_t count = std::min(sideChunk, sideBytes - cells.size());
        cells.insert(cells.end(), blocks.begin() + static_cast<std::ptrdiff_t>(at),
                     blocks.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    FluxTrackCapture capture = opcodes ? cellsOfVersion3(cells, cylinder, head) : cellsOfVersion1(cells);
    if (const std::string fault = captureOutOfBounds(capture); !fault.empty())
        throw imageError(file.path(), "malformed HFE image: the track of " + trackName(cylinder, head) + ": " + fault);
    return capture;
}

FluxTrackCapture HfeFluxSource::cellsOfVersion1(std::span<const std::uint8_t> cells) const {
    RepeatingTrack track;
    track.cellsOfOneWidth(cells);
    return track.finish(cells.size() * 8, 0, 1e6 / (2.0 * bitrate));
}

FluxTrackCapture HfeFluxSource::cellsOfVersion3(std::span<const std::uint8_t> cells, unsigned cylinder,
                                                unsigned head) const {
    auto malformed = [this, cylinder, head](const std::string& reason) {
        return imageError(file.path(), "malformed HFE image: " + reason + " in the track of " + trackName(cylinder, head));
    };
    RepeatingTrack track;
    std::uint64_t time = 0;
    std::uint64_t index = 0;
    bool indexSeen = false;
    std::uint32_t width = static_cast<std::uint32_t>(std::max(1.0, 36000.0 / (2.0 * bitrate) + 0.5));
    // Weak cells read differently every time; the same track gives the
    // same reading so that a decode can be repeated.
    std::uint32_t noise = 0x9E3779B9u ^ (cylinder << 8 | head);
    auto weakCells = [&](unsigned from) {
        for (unsigned bit = from; bit < 8; ++bit) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            if ((noise & 1) != 0) track.transitionAt(time);
            time += width;
        }
    };
    auto dataCells = [&](std::uint8_t raw, unsigned from) {
        for (unsigned bit = from; bit < 8; ++bit) {
            if ((raw >> bit & 1) != 0) track.transitionAt(time);
            time += width;
        }
    };
    auto argumentAfter = [&](std::size_t at) {
        if (at + 1 >= cells.size()) throw malformed("an opcode cut off at the end");
        return reversedBytes[cells[at + 1]];
    };
    auto isOpcode = [](std::uint8_t raw) { return (raw & 0x0F) == 0x0F; };

    for (std::size_t at = 0; at < cells.size(); ++at) {
        const std::uint8_t raw = cells[at];
        if (!isOpcode(raw)) {
            dataCells(raw, 0);
            continue;
        }
        switch (reversedBytes[raw]) {
        case 0xF0:
            break;
        case 0xF1:
            if (!indexSeen) index = time;
            indexSeen = true;
            break;
        case 0xF2: {
            const std::uint8_t rate = argumentAfter(at++);
            if (rate == 0) throw malformed("a cell width of 0");
            width = rate;
            break;
        }
        case 0xF3: {
            const unsigned skip = argumentAfter(at++);
            if (skip < 1 || skip > 7) throw malformed("a skip of " + std::to_string(skip) + " cells");
            if (at + 1 >= cells.size()) throw malformed("an opcode cut off at the end");
            const std::uint8_t next = cells[++at];
            if (isOpcode(next) && reversedBytes[next] == 0xF4) weakCells(skip);
            else dataCells(next, skip);
            break;
        }
        case 0xF4:
            weakCells(0);
            break;
        default:
            throw malformed("opcode " + hexNumber(reversedBytes[raw]) + " unknown at byte " + std::to_string(at));
        }
    }
    return track.finish(time, index, version3TickNanoseconds);
}

int identifyHfe(std::span<const std::uint8_t> start, std::uint64_t size) {
    if (start.size() < 8 || size < headerBytes) return 0;
    const bool signature =
        std::memcmp(start.data(), "HXCPICFE", 8) == 0 || std::memcmp(start.data(), "HXCHFEV3", 8) == 0;
    return signature ? 100 : 0;
}

std::unique_ptr<ImageFormat> readHfe(const ImageFile& file) {
    return std::make_unique<FluxImage>(file.path(), std::make_unique<HfeFluxSource>(file));
}

namespace {

// A written file: 1 us cells, the data rate of the MFM tracks.
constexpr unsigned writtenBitRate = 500;
constexpr unsigned writtenRpm = 360;
// The track list's one byte of cylinder count.
constexpr unsigned mostWrittenCylinders = 255;
namespace hfeEncoding {
constexpr std::uint8_t ibmMfm = 0x00;
constexpr std::uint8_t ibmFm = 0x02;
}  // namespace hfeEncoding

// One side's cells packed eight to a byte, the first in bit 0; FM cells,
// twice as long as the file's, each as a 0 and the cell.
std::vector<std::uint8_t> packedSide(const std::vector<std::uint8_t>& cells, Recording recording) {
    const std::size_t perCell = recording == Recording::Fm ? 2 : 1;
    const std::size_t fileCells = cells.size() * perCell;
    std::vector<std::uint8_t> side((fileCells + 7) / 8, 0);
    const std::size_t cellsPerByte = 8 / perCell;
    for (std::size_t byte = 0; byte < side.size(); ++byte) {
        unsigned packed = 0;
        const std::size_t first = byte * cellsPerByte;
        const std::size_t count = std::min(cellsPerByte, cells.size() - first);
        for (std::size_t k = 0; k < count; ++k) packed |= (cells[first + k] & 1u) << (k * perCell + perCell - 1);
        side[byte] = static_cast<std::uint8_t>(packed);
    }
    return side;
}

}  // namespace

std::vector<std::uint8_t> writeHfe(const DiskModel& disk, const WriteSettings& settings) {
    const unsigned cylinders = writtenCylinders(disk, mostWrittenCylinders);
    std::vector<std::uint8_t> file(2 * blockBytes, 0xFF);
    std::memcpy(file.data(), "HXCPICFE", 8);
    file[0x08] = 0;
    file[0x09] = static_cast<std::uint8_t>(cylinders);
    file[0x0A] = 2;
    file[0x0B] = hfeEncoding::ibmMfm;
    putU16(file, 0x0C, writtenBitRate);
    putU16(file, 0x0E, writtenRpm);
    file[0x10] = 0xFF;  // the interface is the emulator's own setting
    file[0x11] = 0x01;
    putU16(file, 0x12, 1);
    file[0x14] = settings.writeProtected ? 0x00 : 0xFF;
    file[0x15] = 0xFF;
    // Cylinder 0 head 0 is FM; the byte after a 00 says so.
    file[0x16] = 0x00;
    file[0x17] = hfeEncoding::ibmFm;
    // The track list fills block 1 up to its last entry.
    std::fill(file.begin() + blockBytes, file.begin() + blockBytes + 4 * cylinders, 0);
    // The tracks are encoded side by side; the file is put together in order.
    std::vector<std::array<std::vector<std::uint8_t>, 2>> packed(cylinders);
    forEachTrack(std::size_t{cylinders} * 2, [&](std::size_t entry) {
        const auto cylinder = static_cast<unsigned>(entry / 2);
        const auto head = static_cast<unsigned>(entry % 2);
        const TrackRecord& track = *disk.track(cylinder, head);
        packed[cylinder][head] = packedSide(turnCells(track, cylinder, head), writtenRecording(track, cylinder, head));
    });
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
        std::array<std::vector<std::uint8_t>, 2>& sides = packed[cylinder];
        // Both sides as long as the longer; the shorter plays its filler on.
        const std::size_t sideBytes = std::max(sides[0].size(), sides[1].size());
        for (unsigned head = 0; head < 2; ++head) {
            const std::uint8_t filler = sides[head].empty() ? 0x00 : sides[head].back();
            sides[head].resize(sideBytes, filler);
        }
        const std::size_t blocks = (sideBytes + sideChunk - 1) / sideChunk;
        const std::size_t start = file.size();
        putU16(file, blockBytes + 4 * cylinder, start / blockBytes);
        putU16(file, blockBytes + 4 * cylinder + 2, 2 * sideBytes);
        file.resize(start + blocks * blockBytes, 0x00);
        for (std::size_t block = 0; block < blocks; ++block)
            for (unsigned head = 0; head < 2; ++head) {
                const std::size_t from = block * sideChunk;
                const std::size_t count = std::min(sideChunk, sideBytes - from);
                std::copy_n(sides[head].begin() + static_cast<std::ptrdiff_t>(from), count,
                            file.begin() + static_cast<std::ptrdiff_t>(start + block * blockBytes + head * sideChunk));
            }
    }
    return file;
}

void hfeLosses(const DiskModel& disk, std::vector<std::string>& losses) {
    fluxWriteLosses(disk, mostWrittenCylinders, "an HFE", losses);
}


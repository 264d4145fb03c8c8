/*
 * Builds SCP, KryoFlux stream and HFE files in memory, each returned as one vector of bytes. A
 * capture becomes SCP in two steps: scpTrackOf rescales it and cuts it at its index pulses, then
 * scpFile lays such tracks out behind a header and a table. kryofluxStream goes from capture to
 * bytes in one pass, and hfeSideOf packs cells into the sides that hfeFile interleaves. Both
 * capture paths rescale with a TickConverter, which carries its rounding along, so intervals go
 * through it once and in order.
 */
#include "doubles/flux_files.h"

#include "host/formats/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

void appendU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    putU32(bytes, bytes.size() - 4, value);
}

// Intervals in one tick to intervals in another, rounding the running time
// so that no error builds up over a revolution.
class TickConverter {
public:
    TickConverter(double fromNanoseconds, double toNanoseconds) : ratio(fromNanoseconds / toNanoseconds) {}
    // The result is the difference between two rounded running totals. Halving the intervals 3 and
    // 3 gives totals of 2 and 3, so 2 and then 1 are returned, where rounding each alone would
    // give 2 and 2. A very short interval can come out as 0.
    std::uint32_t next(std::uint32_t interval) {
        source += interval;
        const auto target = static_cast<std::uint64_t>(std::llround(static_cast<double>(source) * ratio));
        const auto ticks = static_cast<std::uint32_t>(target - emitted);
        emitted = target;
        return ticks;
    }

private:
    double ratio;
    std::uint64_t source = 0;
    std::uint64_t emitted = 0;
};

constexpr double kryofluxSampleClock = 18432000.0 * 73.0 / 14.0 / 4.0;

}  // namespace

std::vector<std::uint8_t> scpFile(const ScpLayout& layout) {
    std::size_t revolutions = 1;
    unsigned first = 167;
    unsigned last = 0;
    for (const ScpTrack& track : layout.tracks) {
        revolutions = std::max(revolutions, track.revolutions.size());
        first = std::min(first, track.entry);
        last = std::max(last, track.entry);
    }
    // Sixteen header bytes and 168 table slots of four bytes make 688, or 0x2B0, so an entry may
    // be at most 167. A slot left at 0 means the file has no such track.
    std::vector<std::uint8_t> file(0x2B0, 0);
    std::memcpy(file.data(), "SCP", 3);
    file[3] = 0x19;
    file[4] = 0x80;
    file[5] = static_cast<std::uint8_t>(revolutions);
    file[6] = static_cast<std::uint8_t>(layout.tracks.empty() ? 0 : first);
    file[7] = static_cast<std::uint8_t>(last);
    file[8] = layout.flags;
    file[9] = 0;
    file[0x0A] = layout.headsField;
    file[0x0B] = layout.resolution;
    for (const ScpTrack& track : layout.tracks) {
        const std::size_t header = file.size();
        putU32(file, 0x10 + 4 * track.entry, static_cast<std::uint32_t>(header));
        file.resize(header + 4 + 12 * revolutions, 0);
        std::memcpy(file.data() + header, "TRK", 3);
        file[header + 3] = static_cast<std::uint8_t>(track.entry);
        for (std::size_t revolution = 0; revolution < track.revolutions.size(); ++revolution) {
            const std::vector<std::uint16_t>& cells = track.revolutions[revolution];
            const std::size_t entry = header + 4 + 12 * revolution;
            putU32(file, entry, revolution < track.indexTicks.size() ? track.indexTicks[revolution] : 0);
            putU32(file, entry + 4, static_cast<std::uint32_t>(cells.size()));
            // The offset counts from the track header, and it is taken before the cells are
            // appended. With two revolutions the header is 28 bytes, so 100 cells in the first put
            // the second at 228.
            putU32(file, entry + 8, static_cast<std::uint32_t>(file.size() - header));
            for (const std::uint16_t cell : cells) {
                file.push_back(static_cast<std::uint8_t>(cell >> 8));
                file.push_back(static_cast<std::uint8_t>(cell));
            }
        }
    }
    std::uint32_t sum = 0;
    // Summed last, when nothing else will change; the sum starts behind the checksum's own field.
    for (std::size_t at = 0x10; at < file.size(); ++at) sum += file[at];
    putU32(file, 0x0C, sum);
    return file;
}

std::vector<std::uint16_t> scpCells(std::span<const std::uint32_t> intervals) {
    std::vector<std::uint16_t> cells;
    cells.reserve(intervals.size());
    for (std::uint32_t interval : intervals) {
        // A cell of 0 means a carry, so an interval ending in one would run into the next. 65536
        // becomes 65537 and is stored as 0, 1; an interval of 0 becomes 1.
        if (interval % 65536 == 0) ++interval;
        for (; interval > 0xFFFF; interval -= 65536) cells.push_back(0);
        cells.push_back(static_cast<std::uint16_t>(interval));
    }
    return cells;
}

ScpTrack scpTrackOf(unsigned cylinder, unsigned head, const FluxTrackCapture& capture) {
    ScpTrack track;
    track.entry = cylinder * 2 + head;
    TickConverter ticks(capture.tickNanoseconds, 25.0);
    std::vector<std::uint32_t> converted;
    converted.reserve(capture.intervals.size());
    for (const std::uint32_t interval : capture.intervals) converted.push_back(ticks.next(interval));
    // Three pulses bound two revolutions; fewer than two pulses give none. What lies before the
    // first pulse or after the last is left out.
    for (std::size_t pulse = 0; pulse + 1 < capture.indexAt.size(); ++pulse) {
        const std::span<const std::uint32_t> revolution(converted.data() + capture.indexAt[pulse],
                                                        capture.indexAt[pulse + 1] - capture.indexAt[pulse]);
        std::uint64_t time = 0;
        for (const std::uint32_t interval : revolution) time += interval;
        track.revolutions.push_back(scpCells(revolution));
        track.indexTicks.push_back(static_cast<std::uint32_t>(time));
    }
    return track;
}

std::vector<std::uint8_t> kryofluxStream(const FluxTrackCapture& capture) {
    std::vector<std::uint8_t> stream;
    auto outOfBand = [&stream](std::uint8_t type, const std::vector<std::uint8_t>& payload) {
        stream.push_back(0x0D);
        stream.push_back(type);
        stream.push_back(static_cast<std::uint8_t>(payload.size()));
        stream.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        stream.insert(stream.end(), payload.begin(), payload.end());
    };
    const std::string info = "name=n52fd test writer, sck=24027428.5714286, ick=3003428.5714286";
    outOfBand(0x04, std::vector<std::uint8_t>(info.c_str(), info.c_str() + info.size() + 1));

    TickConverter ticks(capture.tickNanoseconds, 1e9 / kryofluxSampleClock);
    std::uint32_t position = 0;
    std::uint64_t time = 0;
    std::size_t pulse = 0;
    // Writes the pulses due at or before this interval. pulse keeps its value between calls, so
    // each one is written once, with the position and time reached so far; the index clock runs at
    // an eighth of the sample clock.
    auto indexPulsesBefore = [&](std::size_t interval) {
        for (; pulse < capture.indexAt.size() && capture.indexAt[pulse] <= interval; ++pulse) {
            std::vector<std::uint8_t> payload;
            appendU32(payload, position);
            appendU32(payload, 0);
            appendU32(payload, static_cast<std::uint32_t>(time / 8));
            outOfBand(0x02, payload);
        }
    };
    for (std::size_t at = 0; at < capture.intervals.size(); ++at) {
        indexPulsesBefore(at);
        std::uint32_t value = ticks.next(capture.intervals[at]);
        time += value;
        for (; value >= 0x10000; value -= 0x10000) {
            stream.push_back(0x0B);
            ++position;
        }
        // Bytes below 0x0E are codes, so smaller values need a longer form: 5 is stored as 00 05,
        // 0x123 as 01 23 and 0x800 as 0C 08 00.
        if (value >= 0x0E && value <= 0xFF) {
            stream.push_back(static_cast<std::uint8_t>(value));
            position += 1;
        } else if (value < 0x800) {
            stream.push_back(static_cast<std::uint8_t>(value >> 8));
            stream.push_back(static_cast<std::uint8_t>(value));
            position += 2;
        } else {
            stream.push_back(0x0C);
            stream.push_back(static_cast<std::uint8_t>(value >> 8));
            stream.push_back(static_cast<std::uint8_t>(value));
            position += 3;
        }
    }
    // A pulse after the last interval has no interval to precede and is written here.
    indexPulsesBefore(capture.intervals.size());
    std::vector<std::uint8_t> end;
    appendU32(end, position);
    // The board ends a stream in which it saw no index pulse with "no index".
    appendU32(end, capture.indexAt.empty() ? 2 : 0);
    outOfBand(0x03, end);
    stream.insert(stream.end(), {0x0D, 0x0D, 0x0D, 0x0D});
    return stream;
}

std::vector<std::uint8_t> hfeFile(const HfeLayout& layout) {
    // The header block, the track list's blocks, then each cylinder's blocks.
    const std::size_t listBlocks = std::max<std::size_t>((4 * layout.cylinders.size() + 511) / 512, 1);
    std::vector<std::size_t> firstBlock;
    std::size_t blocks = 1 + listBlocks;
    for (const auto& sides : layout.cylinders) {
        firstBlock.push_back(blocks);
        // A block holds 256 bytes of each side, so the longer side sets the count: 12500 bytes
        // take 49 blocks.
        blocks += (std::max(sides[0].size(), sides[1].size()) + 255) / 256;
    }
    std::vector<std::uint8_t> file(512 * blocks, 0x00);
    std::fill(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(512 * (1 + listBlocks)), 0xFF);
    std::memcpy(file.data(), layout.version == 3 ? "HXCHFEV3" : "HXCPICFE", 8);
    file[8] = 0;
    file[9] = static_cast<std::uint8_t>(layout.cylinders.size());
    file[0x0A] = static_cast<std::uint8_t>(layout.sides);
    file[0x0B] = 0x00;
    putU16(file, 0x0C, layout.bitrateKbps);
    putU16(file, 0x0E, 0);
    file[0x10] = 0x07;
    file[0x11] = 0x01;
    putU16(file, 0x12, 1);
    file[0x14] = 0x00;
    file[0x15] = 0xFF;
    for (std::size_t cylinder = 0; cylinder < layout.cylinders.size(); ++cylinder) {
        const auto& sides = layout.cylinders[cylinder];
        const std::size_t sideBytes = std::max(sides[0].size(), sides[1].size());
        const std::size_t start = 512 * firstBlock[cylinder];
        putU16(file, 512 + 4 * cylinder, static_cast<std::uint32_t>(firstBlock[cylinder]));
        // The length covers both sides at the longer one's size; the shorter is padded by the
        // zeros already there.
        putU16(file, 512 + 4 * cylinder + 2, static_cast<std::uint32_t>(2 * sideBytes));
        // Byte 300 of side 1 is in the cylinder's second block: 512 for the block, 256 for the
        // side and 44 within it make offset 812.
        for (unsigned side = 0; side < 2; ++side)
            for (std::size_t at = 0; at < sides[side].size(); ++at)
                file[start + at / 256 * 512 + side * 256 + at % 256] = sides[side][at];
    }
    return file;
}

std::vector<std::uint8_t> hfeSideOf(std::span<const std::uint8_t> cells, unsigned widen) {
    std::vector<std::uint8_t> bytes((cells.size() * widen + 7) / 8, 0);
    for (std::size_t at = 0; at < cells.size(); ++at) {
        if (cells[at] == 0) continue;
        // With widen 2, cell 3 lands on HFE cell 7, which is bit 7 of byte 0. widen must be at
        // least 1.
        const std::size_t cell = at * widen + widen - 1;
        bytes[cell / 8] = static_cast<std::uint8_t>(bytes[cell / 8] | 1u << cell % 8);
    }
    return bytes;
}

#include "host/formats/scp_image.h"

#include "host/formats/flux_image.h"
#include "host/files/image_error.h"
#include "host/formats/flux_writing.h"
#include "host/formats/little_endian.h"
#include "host/formats/track_threads.h"
#include "host/text/printed_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

// An SCP file, integers little-endian, flux words big-endian:
//
//   00  3  "SCP"
//   03  1  version, major and minor nibble
//   04  1  disk type
//   05  1  revolutions per track
//   06  1  first track, 07 last track (table indexes)
//   08  1  flags: 0 index-cued, 1 96 tpi, 2 360 rpm, 3 normalised,
//          4 read/write image, 5 footer present, 6 extended, 7 other device
//   09  1  cell width in bits, 0 for 16
//   0A  1  heads: 0 both, 1 side 0 only, 2 side 1 only
//   0B  1  resolution: a tick is 25 ns times (n + 1)
//   0C  4  checksum
//   10  168 x 4  file offset of each track's header, 0 for none
//
// A track header: "TRK", the table index, then per revolution its index
// time in ticks, its count of cells and the offset of its cells from the
// start of the track header. A cell of 0 adds 65536 ticks to the next one.
//
// The footer, when flag 5 is set, is the last 48 bytes: six file offsets of
// strings (drive maker, model, serial, creator, application, comments),
// each a u16 length and the text; two times; four version bytes; "FPCS".

namespace {

constexpr std::size_t headerBytes = 0x10;
constexpr std::size_t tableStart = 0x10;
constexpr std::size_t tableEnd = 0x2B0;
constexpr std::size_t footerBytes = 48;

}  // namespace

ScpFluxSource::ScpFluxSource(const ImageFile& image) : file(image) {
    auto malformed = [this](const std::string& reason) {
        return imageError(file.path(), "malformed SCP image: " + reason);
    };
    const std::uint64_t size = file.size();
    const std::vector<std::uint8_t> header = file.read(0, std::min<std::uint64_t>(size, tableEnd));
    if (header.size() < 3 || std::memcmp(header.data(), "SCP", 3) != 0)
        throw malformed("no SCP signature");
    if (header.size() < headerBytes) throw malformed("the file ends inside its header");

    const unsigned revolutions = header[5];
    const unsigned lastTrack = header[7];
    const std::uint8_t flags = header[8];
    const unsigned cellBits = header[9];
    const unsigned headsField = header[0x0A];
    if (revolutions == 0) throw malformed("the header gives no revolutions per track");
    if (cellBits != 0 && cellBits != 16 && cellBits != 8)
        throw malformed("cells of " + std::to_string(cellBits) + " bits");
    if (headsField > 2) throw malformed("heads field " + std::to_string(headsField));
    if (lastTrack >= tableEntries) throw malformed("last track " + std::to_string(lastTrack) + " past the track table");
    if (revolutions > captureBounds::mostRevolutions)
        throw malformed(printed("%u revolutions a track, more than the %u a capture takes", revolutions,
                                captureBounds::mostRevolutions));
    cellBytes = cellBits == 8 ? 1 : 2;
    tick = 25.0 * (header[0x0B] + 1);
    if (tick > captureBounds::longestTickNanoseconds)
        throw malformed(printed("resolution %u: ticks of %.0f ns, longer than a cell of the slowest recording (%.0f ns)",
                                header[0x0B], tick, captureBounds::longestTickNanoseconds));
    cued = (flags & 0x01) != 0;

    // The table runs to the first track header; some writers start that
    // header before the table's full length.
    std::uint64_t tableStop = tableEnd;
    std::array<std::uint32_t, tableEntries> entries{};
    for (std::size_t entry = 0; entry < tableEntries; ++entry) {
        const std::size_t at = tableStart + 4 * entry;
        if (at + 4 > tableStop) break;
        if (at + 4 > header.size()) {
            if (entry <= lastTrack) throw malformed("the file ends inside the track table");
            break;
        }
        const std::uint32_t offset = u32At(header, at);
        if (offset == 0) continue;
        if (offset < at + 4) throw malformed("the header of " + trackName(entry) + " would lie inside the track table");
        entries[entry] = offset;
        tableStop = std::min<std::uint64_t>(tableStop, offset);
    }

    // Files of one side from old writers put the tracks in consecutive
    // entries although the header names the side.
    bool evenUsed = false;
    bool oddUsed = false;
    for (std::size_t entry = 0; entry < tableEntries; ++entry) {
        if (entries[entry] == 0) continue;
        (entry % 2 == 0 ? evenUsed : oddUsed) = true;
    }
    const bool packedSides = headsField != 0 && evenUsed && oddUsed;

    const std::size_t trackHeaderBytes = 4 + 12 * std::size_t{revolutions};
    for (std::size_t entry = 0; entry < tableEntries; ++entry) {
        const std::uint64_t offset = entries[entry];
        if (offset == 0) continue;
        const std::size_t place = packedSides ? entry * 2 + (headsField - 1) : entry;
        if (place >= tableEntries) throw malformed("track table entry " + std::to_string(entry) + " names no track");
        const std::string name = trackName(place);
        if (offset + trackHeaderBytes > size)
            throw malformed("the header of " + name + " at " + hexNumber(offset) + " runs past the end of the file");
        const std::vector<std::uint8_t> trackHeader = file.read(offset, trackHeaderBytes);
        if (trackHeader.size() < trackHeaderBytes)
            throw malformed("the header of " + name + " at " + hexNumber(offset) + " runs past the end of the file");
        if (std::memcmp(trackHeader.data(), "TRK", 3) != 0)
            throw malformed("no TRK signature at " + hexNumber(offset) + ", the header of " + name);
        if (trackHeader[3] != entry)
            throw malformed("the track table's entry " + std::to_string(entry) + " points at the header of track " +
                            std::to_string(trackHeader[3]));

        std::vector<Revolution>& kept = tracks[place];
        std::uint64_t trackCells = 0;
        for (unsigned revolution = 0; revolution < revolutions; ++revolution) {
            const std::size_t at = 4 + 12 * std::size_t{revolution};
            Revolution next;
            next.indexTicks = u32At(trackHeader, at);
            next.cells = u32At(trackHeader, at + 4);
            const std::uint32_t dataOffset = u32At(trackHeader, at + 8);
            // Writers leave revolutions they did not take empty at the end.
            if (next.indexTicks == 0 || next.cells == 0) break;
            if (dataOffset < trackHeaderBytes)
                throw malformed("revolution " + std::to_string(revolution + 1) + " of " + name +
                                " starts inside its track header");
            next.offset = offset + dataOffset;
            if (next.offset + std::uint64_t{next.cells} * cellBytes > size)
                throw malformed("revolution " + std::to_string(revolution + 1) + " of " + name +
                                " runs past the end of the file");
            // What a track may hold is known before its flux is read.
            if (const double lasts = next.indexTicks * tick; lasts > captureBounds::longestRevolutionNanoseconds)
                throw malformed(printed("revolution %u of %s lasts %.0f ms by its index time, longer than a "
                                        "revolution at 150 rpm (%.0f ms)",
                                        revolution + 1, name.c_str(), lasts / 1e6,
                                        captureBounds::longestRevolutionNanoseconds / 1e6));
            trackCells += next.cells;
            if (trackCells > captureBounds::mostIntervals)
                throw malformed(printed("%s holds %llu cells in %u revolutions, more than the %zu a track's "
                                        "capture may hold",
                                        name.c_str(), static_cast<unsigned long long>(trackCells), revolution + 1,
                                        captureBounds::mostIntervals));
            kept.push_back(next);
        }
    }
    if ((flags & 0x20) != 0) readFooter();
}

void ScpFluxSource::readFooter() {
    const std::uint64_t size = file.size();
    if (size < footerBytes) return;
    const std::vector<std::uint8_t> footer = file.read(size - footerBytes, footerBytes);
    // A footer flag without the footer's signature leaves nothing to read.
    if (footer.size() < footerBytes || std::memcmp(footer.data() + 44, "FPCS", 4) != 0) return;
    const std::uint64_t nameAt = u32At(footer, 0x10);
    if (nameAt == 0 || nameAt + 2 > size) return;
    const std::vector<std::uint8_t> length = file.read(nameAt, 2);
    if (length.size() < 2) return;
    const std::size_t count = u16At(length, 0);
    const std::vector<std::uint8_t> text = file.read(nameAt + 2, count);
    applicationName.assign(text.begin(), text.end());
    // The length some writers give counts the closing NUL.
    while (!applicationName.empty() && applicationName.back() == '\0') applicationName.pop_back();
}

unsigned ScpFluxSource::cylinders() const {
    unsigned count = 0;
    for (std::size_t entry = 0; entry < tableEntries; ++entry)
        if (!tracks[entry].empty()) count = static_cast<unsigned>(entry / 2 + 1);
    return count;
}

std::vector<std::uint32_t> ScpFluxSource::indexTimes(unsigned cylinder, unsigned head) const {
    std::vector<std::uint32_t> times;
    const std::size_t entry = std::size_t{cylinder} * 2 + head;
    if (head > 1 || entry >= tableEntries) return times;
    for (const Revolution& revolution : tracks[entry]) times.push_back(revolution.indexTicks);
    return times;
}

std::size_t ScpFluxSource::intervalsAtMost(unsigned cylinder, unsigned head) const {
    const std::size_t entry = std::size_t{cylinder} * 2 + head;
    if (head > 1 || entry >= tableEntries) return 0;
    // A cell is a transition or an overflow word.
    std::size_t cells = 0;
    for (const Revolution& revolution : tracks[entry]) cells += revolution.cells;
    return cells;
}

std::optional<FluxTrackCapture> ScpFluxSource::track(unsigned cylinder, unsigned head) const {
    const std::size_t entry = std::size_t{cylinder} * 2 + head;
    if (head > 1 || entry >= tableEntries || tracks[entry].empty()) return std::nullopt;

    FluxTrackCapture capture;
    capture.tickNanoseconds = tick;
    std::size_t total = 0;
    for (const Revolution& revolution : tracks[entry]) total += revolution.cells;
    capture.intervals.reserve(total);

    // Revolutions follow each other on the disk: the flux runs on from one
    // to the next, an overflow cell at the end of one carried into the next.
    std::uint64_t carried = 0;
    auto take = [&capture, &carried](std::uint32_t cell) {
        const std::uint64_t ticks = carried + cell;
        capture.intervals.push_back(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(ticks, std::numeric_limits<std::uint32_t>::max())));
        carried = 0;
    };
    if (cued) capture.indexAt.push_back(0);
    for (const Revolution& revolution : tracks[entry]) {
        const std::size_t bytes = std::size_t{revolution.cells} * cellBytes;
        const std::vector<std::uint8_t> cells = file.read(revolution.offset, bytes);
        if (cells.size() < bytes)
            throw imageError(file.path(), "malformed SCP image: the flux of " + trackName(entry) + " is cut short");
        if (cellBytes == 2) {
            for (std::size_t at = 0; at < bytes; at += 2) {
                const std::uint32_t cell = static_cast<std::uint32_t>(cells[at] << 8 | cells[at + 1]);
                if (cell == 0) carried += 65536;
                else take(cell);
            }
        } else {
            for (const std::uint8_t cell : cells) {
                if (cell == 0) carried += 256;
                else take(cell);
            }
        }
        // Without index cueing the capture starts anywhere and each
        // revolution ends at a pulse.
        capture.indexAt.push_back(capture.intervals.size());
    }
    if (const std::string fault = captureOutOfBounds(capture); !fault.empty())
        throw imageError(file.path(), "malformed SCP image: the flux of " + trackName(entry) + ": " + fault);
    return capture;
}

int identifyScp(std::span<const std::uint8_t> start, std::uint64_t size) {
    if (start.size() < headerBytes || size < headerBytes || std::memcmp(start.data(), "SCP", 3) != 0) return 0;
    // A signature alone is three letters; a sane header makes it sure.
    const bool saneHeader = start[5] != 0 && start[7] < 168 && start[6] <= start[7] && start[0x0A] <= 2;
    return saneHeader ? 100 : 50;
}

std::unique_ptr<ImageFormat> readScp(const ImageFile& file) {
    return std::make_unique<FluxImage>(file.path(), std::make_unique<ScpFluxSource>(file));
}

namespace {

// A written file's one revolution per track, in ticks of 25 ns, of
// exactly the time a turn at 360 rpm takes.
constexpr std::uint64_t writtenTurnTicks = 6'666'667;
// Flags: index-cued, 96 tpi, 360 rpm.
constexpr std::uint8_t writtenFlags = 0x07;
constexpr std::uint8_t otherDiskType = 0x80;
constexpr std::uint8_t writtenVersion = 0x22;

// The flux words of one turn of cells spread over a whole turn, big-endian:
// the ticks from the index or the last transition to each transition, a
// word of 0 for each 65536 ticks of a longer wait. The track's cells are a
// little shorter than a turn; the ticks over are shared out among them.
std::vector<std::uint8_t> fluxWords(const std::vector<std::uint8_t>& cells, std::uint32_t& words) {
    std::vector<std::uint8_t> flux;
    flux.reserve(cells.size() / 2);
    std::uint64_t waited = 0;
    std::uint64_t ended = 0;  // the tick the last cell ended on
    words = 0;
    for (std::size_t at = 0; at < cells.size(); ++at) {
        const std::uint64_t end = (at + 1) * writtenTurnTicks / cells.size();
        waited += end - ended;
        ended = end;
        if (cells[at] == 0) continue;
        for (; waited >= 0x10000; waited -= 0x10000) {
            flux.push_back(0);
            flux.push_back(0);
            ++words;
        }
        // An exact multiple of 65536 cannot be written: a tick more.
        if (waited == 0) waited = 1;
        flux.push_back(static_cast<std::uint8_t>(waited >> 8));
        flux.push_back(static_cast<std::uint8_t>(waited));
        ++words;
        waited = 0;
    }
    return flux;
}

}  // namespace

std::vector<std::uint8_t> writeScp(const DiskModel& disk, const WriteSettings&) {
    const unsigned cylinders = writtenCylinders(disk, ScpFluxSource::tableEntries / 2);
    std::vector<std::uint8_t> file(tableEnd, 0);
    std::memcpy(file.data(), "SCP", 3);
    file[3] = writtenVersion;
    file[4] = otherDiskType;
    file[5] = 1;
    file[8] = writtenFlags;
    file[9] = 0;
    file[0x0A] = 0;
    file[0x0B] = 0;
    // The tracks are encoded side by side; the file is put together in
    // order. A track the image does not hold is not in the file either.
    const std::size_t entries = std::size_t{cylinders} * 2;
    auto held = [&](std::size_t entry) { return disk.track(static_cast<unsigned>(entry / 2), entry % 2)->inImage(); };
    std::vector<std::vector<std::uint8_t>> fluxOf(entries);
    std::vector<std::uint32_t> wordsOf(entries);
    forEachTrack(entries, [&](std::size_t entry) {
        const auto cylinder = static_cast<unsigned>(entry / 2);
        const auto head = static_cast<unsigned>(entry % 2);
        if (held(entry))
            fluxOf[entry] = fluxWords(turnCells(*disk.track(cylinder, head), cylinder, head), wordsOf[entry]);
    });
    bool first = true;
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            const std::size_t entry = std::size_t{cylinder} * 2 + head;
            if (!held(entry)) continue;
            if (first) file[6] = static_cast<std::uint8_t>(entry);
            first = false;
            file[7] = static_cast<std::uint8_t>(entry);
            const std::vector<std::uint8_t>& flux = fluxOf[entry];
            const std::uint32_t words = wordsOf[entry];
            const std::size_t header = file.size();
            putU32(file, tableStart + 4 * entry, header);
            file.resize(header + 16);
            std::memcpy(file.data() + header, "TRK", 3);
            file[header + 3] = static_cast<std::uint8_t>(entry);
            putU32(file, header + 4, writtenTurnTicks);
            putU32(file, header + 8, words);
            putU32(file, header + 12, 16);
            file.insert(file.end(), flux.begin(), flux.end());
        }
    }
    std::uint32_t sum = 0;
    for (std::size_t at = headerBytes; at < file.size(); ++at) sum += file[at];
    putU32(file, 0x0C, sum);
    return file;
}

void scpLosses(const DiskModel& disk, std::vector<std::string>& losses) {
    fluxWriteLosses(disk, ScpFluxSource::tableEntries / 2, "an SCP", losses);
}


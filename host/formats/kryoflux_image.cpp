#include "host/formats/kryoflux_image.h"

#include "host/formats/flux_image.h"
#include "host/files/file_helpers.h"
#include "host/files/image_error.h"
#include "host/formats/little_endian.h"
#include "host/model/disk_bounds.h"
#include "host/text/printed_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// A KryoFlux stream file is a run of blocks, told apart by their first byte:
//
//   00-07  Flux2   2 bytes: (b0 << 8) + b1 sample ticks
//   08     Nop1    1 byte, 09 Nop2 2 bytes, 0A Nop3 3 bytes: nothing
//   0B     Ovl16   1 byte: 0x10000 more ticks for the next flux
//   0C     Flux3   3 bytes: (b1 << 8) + b2
//   0D     OOB     0D, type, u16 size (little-endian), payload
//   0E-FF  Flux1   the byte itself
//
// Every block but OOB counts to the stream position. OOB types: 01 stream
// info (u32 stream position, u32 transfer time), 02 index (u32 stream
// position, u32 sample counter, u32 index counter), 03 stream end (u32
// stream position, u32 result), 04 board information ("name=value, ..."
// text with the clocks sck and ick), 0D end of file (no size follows).
// An index block's position is that of the flux during which the pulse
// came; index blocks may come before that flux in the file.

namespace {

// The board's sample clock: 18.432 MHz x 73 / 14 / 4.
constexpr double defaultSampleClock = 18432000.0 * 73.0 / 14.0 / 4.0;

namespace oob {
constexpr std::uint8_t invalid = 0x00;
constexpr std::uint8_t streamInfo = 0x01;
constexpr std::uint8_t index = 0x02;
constexpr std::uint8_t streamEnd = 0x03;
constexpr std::uint8_t boardInfo = 0x04;
constexpr std::uint8_t endOfFile = 0x0D;
}  // namespace oob

// Whether all eight bytes of a little-endian word are 0x0E or more: eight
// one-byte flux blocks.
bool allFlux1(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    return ((word - 0x0E * ones) & ~word & highs) == 0;
}

std::uint64_t wordAt(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// How many bytes a block other than OOB takes, by its first byte.
std::size_t fluxBlockBytes(std::uint8_t first) {
    if (first <= 0x07) return 2;
    switch (first) {
    case 0x08: return 1;
    case 0x09: return 2;
    case 0x0A: return 3;
    case 0x0B: return 1;
    case 0x0C: return 3;
    default: return 1;
    }
}

// The value of name in the board's "name=value, name=value" text.
std::optional<double> boardValue(std::string_view text, std::string_view name) {
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        if (item.size() <= name.size() || item.substr(0, name.size()) != name || item[name.size()] != '=') continue;
        item.remove_prefix(name.size() + 1);
        double value = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (error == std::errc{} && end != item.data()) return value;
    }
    return std::nullopt;
}

// A track file's name split: PREFIX, cylinder, head; nothing for any other name.
struct TrackName {
    std::string prefix;
    unsigned cylinder = 0;
    unsigned head = 0;
};

std::optional<TrackName> splitTrackName(const std::string& name) {
    constexpr std::string_view suffix = ".raw";
    // PREFIX CC . H .raw
    if (name.size() < 4 + suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::size_t stem = name.size() - suffix.size();
    const char tens = name[stem - 4];
    const char ones = name[stem - 3];
    const char dot = name[stem - 2];
    const char head = name[stem - 1];
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(tens) || !digit(ones) || dot != '.' || (head != '0' && head != '1')) return std::nullopt;
    return TrackName{name.substr(0, stem - 4), static_cast<unsigned>((tens - '0') * 10 + (ones - '0')),
                     static_cast<unsigned>(head - '0')};
}

// The most bytes a track's stream may take: every transition in a block
// of three, and as much again for the board's blocks between.
constexpr std::uint64_t largestStream = 4 * std::uint64_t{captureBounds::mostIntervals};

// A track file, read whole. The set was listed a moment ago, and the
// file may be another one by now: it is opened without waiting (a FIFO
// swapped in cannot hold the run) and read only as a regular file.
std::vector<std::uint8_t> readTrackFile(const std::string& path) {
    const OpenedFile opened = openForReading(path);
    refuseUnlessRegular(path, opened);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{opened.fd};
    const auto size = static_cast<std::uint64_t>(opened.status.st_size);
    if (size > largestStream)
        throw imageError(path, printed("malformed KryoFlux stream: %llu bytes, more than the stream of a track "
                                       "takes (%llu)",
                                       static_cast<unsigned long long>(size),
                                       static_cast<unsigned long long>(largestStream)));
    std::vector<std::uint8_t> bytes;
    if (const int error = readWhole(opened.fd, bytes); error != 0)
        throw imageError(path, std::string("cannot read: ") + std::strerror(error));
    return bytes;
}

}  // namespace

namespace {

ImageError malformedStream(const std::string& path, const std::string& reason, std::size_t at) {
    return imageError(path, "malformed KryoFlux stream: " + reason + " at byte " + std::to_string(at));
}

// What the blocks other than flux tell of a stream: where its index pulses
// fell, the board's sample clock, and where the flux ends.
struct StreamLayout {
    double sampleClock = defaultSampleClock;
    std::vector<std::uint32_t> pulses;  // stream positions, in order
    std::size_t end = 0;                // the byte the end-of-file block starts at, or the stream's size
    std::uint64_t positions = 0;        // stream positions the flux blocks take
    std::size_t fluxes = 0;             // the transitions among them
};

// One OOB block's payload, its type's size and meaning checked; position:
// the stream position so far.
void takeOobBlock(std::uint8_t type, std::span<const std::uint8_t> payload, std::uint64_t position,
                  StreamLayout& layout, const std::string& path, std::size_t at) {
    const std::size_t size = payload.size();
    switch (type) {
    case oob::streamInfo:
        if (size < 8) throw malformedStream(path, "a stream-info block of " + std::to_string(size) + " bytes", at);
        // The board says where the stream is; anything else means bytes were lost.
        if (u32At(payload, 0) != position)
            throw malformedStream(path,
                                  "stream position " + std::to_string(u32At(payload, 0)) + " where " +
                                      std::to_string(position) + " bytes of flux came before",
                                  at);
        break;
    case oob::index:
        if (size < 12) throw malformedStream(path, "an index block of " + std::to_string(size) + " bytes", at);
        layout.pulses.push_back(u32At(payload, 0));
        break;
    case oob::streamEnd:
        if (size < 8) throw malformedStream(path, "a stream-end block of " + std::to_string(size) + " bytes", at);
        break;
    case oob::boardInfo: {
        const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
        if (const std::optional<double> clock = boardValue(text.substr(0, text.find('\0')), "sck")) {
            if (!(*clock >= 1e6 && *clock <= 1e9))
                throw malformedStream(path, "a sample clock of " + std::to_string(*clock) + " Hz", at);
            layout.sampleClock = *clock;
        }
        break;
    }
    case oob::invalid:
        throw malformedStream(path, "an invalid OOB block", at);
    default:
        throw malformedStream(path, "an OOB block of unknown type " + std::to_string(type), at);
    }
}

// The first pass over the stream: every block checked, and the index
// pulses and the clock gathered, which the flux needs before it can place
// the pulses.
StreamLayout layoutOf(std::span<const std::uint8_t> stream, const std::string& path) {
    StreamLayout layout;
    layout.end = stream.size();
    std::uint64_t position = 0;
    std::size_t fluxes = 0;
    for (std::size_t at = 0; at < stream.size();) {
        const std::uint8_t first = stream[at];
        // Most blocks are one byte of flux.
        if (first >= 0x0E) {
            ++position;
            ++at;
            std::size_t run = 1;
            while (at + 8 <= stream.size() && allFlux1(wordAt(stream.data() + at))) {
                run += 8;
                at += 8;
            }
            position += run - 1;
            fluxes += run;
            continue;
        }
        if (first != 0x0D) {
            const std::size_t bytes = fluxBlockBytes(first);
            if (at + bytes > stream.size()) throw malformedStream(path, "a flux block cut off", at);
            position += bytes;
            at += bytes;
            if (first <= 0x07 || first == 0x0C) ++fluxes;
            continue;
        }
        if (at + 2 <= stream.size() && stream[at + 1] == oob::endOfFile) {
            layout.end = at;
            break;
        }
        if (at + 4 > stream.size()) throw malformedStream(path, "an OOB block cut off", at);
        const std::size_t size = u16At(stream, at + 2);
        if (at + 4 + size > stream.size()) throw malformedStream(path, "an OOB block cut off", at);
        takeOobBlock(stream[at + 1], stream.subspan(at + 4, size), position, layout, path, at);
        at += 4 + size;
    }
    std::sort(layout.pulses.begin(), layout.pulses.end());
    layout.positions = position;
    layout.fluxes = fluxes;
    return layout;
}

// The second pass: the flux of a stream whose blocks layoutOf checked, and
// where among it the index pulses fell.
FluxTrackCapture fluxOf(std::span<const std::uint8_t> stream, const StreamLayout& layout) {
    const std::vector<std::uint32_t>& pulses = layout.pulses;
    const std::size_t end = layout.end;
    FluxTrackCapture capture;
    capture.tickNanoseconds = 1e9 / layout.sampleClock;
    // As many intervals as layoutOf counted transitions: written in place.
    std::vector<std::uint32_t>& intervals = capture.intervals;
    intervals.resize(layout.fluxes);
    std::uint32_t* out = intervals.data();
    std::size_t count = 0;
    std::size_t nextPulse = 0;
    constexpr std::uint64_t noPulse = ~std::uint64_t{0};
    std::uint64_t pulseAt = pulses.empty() ? noPulse : pulses[0];
    std::uint64_t at = 0;  // the stream position
    std::uint64_t overflow = 0;
    // A pulse whose position lies within a flux's block, its overflow and
    // padding included, came before that flux's transition.
    auto take = [&](std::uint64_t ticks) {
        if (pulseAt < at) {
            while (nextPulse < pulses.size() && pulses[nextPulse] < at) {
                capture.indexAt.push_back(count);
                ++nextPulse;
            }
            pulseAt = nextPulse < pulses.size() ? pulses[nextPulse] : noPulse;
        }
        out[count++] = static_cast<std::uint32_t>(std::min<std::uint64_t>(ticks, 0xFFFFFFFFu));
        overflow = 0;
    };
    const std::uint8_t* bytes = stream.data();
    for (std::size_t next = 0; next < end;) {
        const std::uint8_t first = bytes[next];
        if (first >= 0x0E) {
            ++at;
            ++next;
            take(overflow + first);
            // Eight one-byte blocks at a time while no pulse falls among them.
            while (next + 8 <= end && at + 8 <= pulseAt && allFlux1(wordAt(bytes + next))) {
                for (unsigned byte = 0; byte < 8; ++byte) out[count + byte] = bytes[next + byte];
                count += 8;
                at += 8;
                next += 8;
            }
        } else if (first <= 0x07) {
            at += 2;
            take(overflow + (first << 8 | bytes[next + 1]));
            next += 2;
        } else if (first == 0x0D) {
            next += 4 + (bytes[next + 2] | bytes[next + 3] << 8);
        } else if (first == 0x0C) {
            at += 3;
            take(overflow + (bytes[next + 1] << 8 | bytes[next + 2]));
            next += 3;
        } else {
            // Ovl16, or a Nop of one to three bytes.
            if (first == 0x0B) overflow += 0x10000;
            const std::size_t skip = fluxBlockBytes(first);
            at += skip;
            next += skip;
        }
    }
    intervals.resize(count);
    for (; nextPulse < pulses.size(); ++nextPulse) capture.indexAt.push_back(count);
    return capture;
}

}  // namespace

FluxTrackCapture parseKryoFluxStream(std::span<const std::uint8_t> stream, const std::string& path) {
    auto malformed = [&path](const std::string& reason) {
        return imageError(path, "malformed KryoFlux stream: " + reason);
    };
    const StreamLayout layout = layoutOf(stream, path);
    // What the flux would hold is bounded before it is read.
    if (layout.fluxes > captureBounds::mostIntervals)
        throw malformed(printed("%zu flux transitions, more than the %zu a track's capture may hold", layout.fluxes,
                                captureBounds::mostIntervals));
    if (layout.pulses.size() > captureBounds::mostRevolutions + 1)
        throw malformed(printed("%zu index pulses, more than the %u revolutions a capture takes", layout.pulses.size(),
                                captureBounds::mostRevolutions));
    FluxTrackCapture capture = fluxOf(stream, layout);
    if (const std::string fault = captureOutOfBounds(capture); !fault.empty()) throw malformed(fault);
    return capture;
}

std::optional<KryoFluxSet> findKryoFluxSet(const std::string& folderOrTrackFile) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path given(folderOrTrackFile);
    const bool folder = fs::is_directory(given, error);
    KryoFluxSet set;
    if (folder) {
        set.folder = folderOrTrackFile;
    } else {
        const std::optional<TrackName> name = splitTrackName(given.filename().string());
        if (!name) return std::nullopt;
        set.folder = given.has_parent_path() ? given.parent_path().string() : ".";
        set.prefix = name->prefix;
    }

    std::map<std::string, std::map<std::pair<unsigned, unsigned>, std::string>> byPrefix;
    fs::directory_iterator entries(set.folder, error);
    if (error) throw imageError(set.folder, "cannot list the folder: " + error.message());
    for (const fs::directory_entry& entry : entries) {
        std::error_code kind;
        if (!entry.is_regular_file(kind)) continue;
        const std::optional<TrackName> name = splitTrackName(entry.path().filename().string());
        if (!name) continue;
        byPrefix[name->prefix][{name->cylinder, name->head}] = (fs::path(set.folder) / entry.path().filename()).string();
    }

    if (folder) {
        // The map is sorted, so of prefixes with as many files the first by name wins.
        std::size_t most = 0;
        for (const auto& [prefix, files] : byPrefix) {
            if (files.size() > most) {
                most = files.size();
                set.prefix = prefix;
            }
        }
    }
    const auto found = byPrefix.find(set.prefix);
    if (found == byPrefix.end()) return std::nullopt;
    set.files = found->second;
    return set;
}

KryoFluxSource::KryoFluxSource(KryoFluxSet files) : set(std::move(files)) {
    for (const auto& [track, path] : set.files)
        if (track.first >= diskBounds::mostCylinders)
            throw imageError(path, printed("malformed KryoFlux set: a track file of cylinder %u, past the %u a drive "
                                           "reaches",
                                           track.first, diskBounds::mostCylinders));
}

unsigned KryoFluxSource::cylinders() const {
    unsigned count = 0;
    for (const auto& [track, path] : set.files) count = std::max(count, track.first + 1);
    return count;
}

std::size_t KryoFluxSource::intervalsAtMost(unsigned cylinder, unsigned head) const {
    const auto found = set.files.find({cylinder, head});
    if (found == set.files.end()) return 0;
    // At most a transition a byte of the stream; a file that cannot be
    // looked at now fails when it is read.
    struct stat status {};
    if (stat(found->second.c_str(), &status) != 0 || status.st_size < 0) return captureBounds::mostIntervals;
    return std::min<std::size_t>(static_cast<std::size_t>(status.st_size), captureBounds::mostIntervals);
}

std::optional<FluxTrackCapture> KryoFluxSource::track(unsigned cylinder, unsigned head) const {
    const auto found = set.files.find({cylinder, head});
    if (found == set.files.end()) return std::nullopt;
    return parseKryoFluxStream(readTrackFile(found->second), found->second);
}

int identifyKryoFlux(std::span<const std::uint8_t> start, std::uint64_t size) {
    // A stream opens with an OOB block: the board's information, stream
    // information or an index, each of its own size.
    if (start.size() < 4 || size < 4 || start[0] != 0x0D) return 0;
    const std::uint8_t type = start[1];
    const std::size_t length = u16At(start, 2);
    const bool knownOpening = (type == oob::streamInfo && length == 8) || (type == oob::index && length == 12) ||
                              (type == oob::boardInfo && length > 0);
    if (!knownOpening) return 0;
    // Every block within the bytes seen must be one a stream holds.
    std::size_t at = 0;
    while (at < start.size()) {
        const std::uint8_t first = start[at];
        if (first != 0x0D) {
            at += fluxBlockBytes(first);
            continue;
        }
        if (at + 1 >= start.size()) break;
        const std::uint8_t blockType = start[at + 1];
        if (blockType == oob::endOfFile) break;
        if (blockType == oob::invalid || blockType > oob::boardInfo) return 0;
        if (at + 4 > start.size()) break;
        at += 4 + u16At(start, at + 2);
    }
    return type == oob::boardInfo ? 80 : 60;
}

std::unique_ptr<ImageFormat> readKryoFlux(const ImageFile& file) {
    std::optional<KryoFluxSet> set = findKryoFluxSet(file.path());
    if (!set)
        throw imageError(file.path(), "a KryoFlux stream file is named for its track, like track00.0.raw; this one is not");
    return std::make_unique<FluxImage>(file.path(), std::make_unique<KryoFluxSource>(std::move(*set)));
}

std::unique_ptr<ImageFormat> readKryoFluxSet(const std::string& folderOrTrackFile) {
    std::optional<KryoFluxSet> set = findKryoFluxSet(folderOrTrackFile);
    if (!set) throw imageError(folderOrTrackFile, "no KryoFlux stream files (named like track00.0.raw)");
    return std::make_unique<FluxImage>(folderOrTrackFile, std::make_unique<KryoFluxSource>(std::move(*set)));
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One track as a flux capture holds it: the time between successive flux
// transitions, in stream order, and where the index pulses fell. Every flux
// and bitcell container reads into this, so one decoder serves them all.
struct FluxTrackCapture {
    double tickNanoseconds = 25.0;         // the length of one tick of intervals
    std::vector<std::uint32_t> intervals;  // ticks from one transition to the next
    // indexAt[k]: the index pulse k came just before intervals[indexAt[k]]
    // (intervals.size() for a pulse after the last one). Revolution k runs
    // from indexAt[k] to indexAt[k + 1]; what comes before the first pulse
    // or after the last is flux too, and a sector read across a pulse is read whole.
    std::vector<std::size_t> indexAt;
    // True for a bitcell image that holds one revolution which the drive
    // would play round and round: the decoder may read on past its end from
    // its start, so a sector written across the index is read whole.
    bool repeats = false;
};

// What one track's capture holds at the most. Every container refuses a
// file that would give more, so a file of a few kilobytes cannot claim
// hours of flux, and the decoder's cells, which follow the flux's length,
// stay bounded too.
namespace captureBounds {
// A turn at the slowest a drive plausibly spins: 150 rpm, well under the
// 300 and 360 floppy drives turn at.
inline constexpr double longestRevolutionNanoseconds = 400e6;
// Index-to-index turns of one track: a rescuer takes 3 to 5, a dozen or
// two for a disk that reads badly; no capture takes more.
inline constexpr unsigned mostRevolutions = 32;
// All of a track's flux: every turn and a turn's worth before the first
// pulse (13.2 s).
inline constexpr double longestTrackNanoseconds = (mostRevolutions + 1) * longestRevolutionNanoseconds;
// Transitions: a turn of a real track has 50,000 to 70,000, a noisy one
// twice that; this is 32 such turns (16 MB of intervals).
inline constexpr std::size_t mostIntervals = std::size_t{1} << 22;
// A tick as long as a cell of the slowest recording (FM at 125 kbit/s),
// and no shorter than a nanosecond.
inline constexpr double longestTickNanoseconds = 4000.0;
inline constexpr double shortestTickNanoseconds = 1.0;
}  // namespace captureBounds

// Which of those bounds a capture breaks, as a reason for a message ("its
// flux lasts 20.5 s, longer than 33 turns at 150 rpm"), or empty for a
// capture within them all. Each container checks what it hands over; the
// decoder relies on it.
std::string captureOutOfBounds(const FluxTrackCapture& capture);

// A flux or bitcell image: track by track, loaded when asked for, so a
// whole disk of several revolutions never sits in memory at once.
class FluxSource {
public:
    virtual ~FluxSource() = default;
    virtual std::string_view formatName() const = 0;  // "SCP", "KryoFlux", "HFE"
    virtual unsigned cylinders() const = 0;            // tracks the file can hold
    virtual unsigned heads() const = 0;
    // The capture of one track, or nothing where the file holds none;
    // always within captureBounds. Throws ImageError naming the file when
    // the track's data is malformed or would break those bounds.
    // Called from several threads at once, each for a track of its own.
    virtual std::optional<FluxTrackCapture> track(unsigned cylinder, unsigned head) const = 0;
    // The most intervals track() gives for the track, known without reading
    // its flux (the cells its header counts, the size of its file): what a
    // reader of several tracks at once holds its memory to.
    virtual std::size_t intervalsAtMost(unsigned /*cylinder*/, unsigned /*head*/) const {
        return captureBounds::mostIntervals;
    }
};

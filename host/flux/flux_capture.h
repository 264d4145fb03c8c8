#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// A flux or bitcell image: track by track, loaded when asked for, so a
// whole disk of several revolutions never sits in memory at once.
class FluxSource {
public:
    virtual ~FluxSource() = default;
    virtual std::string_view formatName() const = 0;  // "SCP", "KryoFlux", "HFE"
    virtual unsigned cylinders() const = 0;            // tracks the file can hold
    virtual unsigned heads() const = 0;
    // The capture of one track, or nothing where the file holds none.
    // Throws ImageError naming the file when the track's data is malformed.
    // Called from several threads at once, each for a track of its own.
    virtual std::optional<FluxTrackCapture> track(unsigned cylinder, unsigned head) const = 0;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// What a drive's playback does to the cells written on a disk on their way
// to flux intervals: the speed it turns at, and the kinds of noise a worn
// disk and head show. Each kind draws from a random stream of its own, so
// adding one leaves the flux the others make as it was.
struct FluxNoise {
    // The disk turns this much fast (0.03: 3 % fast, every interval shorter).
    double speedError = 0.0;
    // A slow swing of the speed, as a fraction of it, wobbleCycles times a revolution.
    double wobble = 0.0;
    double wobbleCycles = 1.0;
    // Each transition displaced around its true place (head noise):
    // standard deviation in cells, drawn afresh for every transition.
    double jitter = 0.0;
    // Each interval its own error, so that the transitions' places wander
    // (standard deviation in cells of every interval).
    double intervalJitter = 0.0;
    // Close transitions pushed apart: a transition between the shortest and
    // the longest run of the recording moves this many cells towards the
    // longer, others by as much as their runs differ.
    double peakShift = 0.0;
    // Stretches of this many cells with no transition at all, this many in
    // every revolution, at random places.
    unsigned dropouts = 0;
    unsigned dropoutCells = 24;
    // One revolution whose flux gains a cell (slipCells 1) or loses one
    // (-1) at slipAt of the way round: every transition after comes a cell
    // later or earlier.
    int slipRevolution = -1;
    double slipAt = 0.5;
    int slipCells = 1;
};

// Plays revolutions of cells (1 for a transition) into intervals of ticks,
// one after the other as a drive reads them, with a noise.
class FluxPlayback {
public:
    // shortestRun: the cells between the closest transitions of the
    // recording (1 in FM, 2 in MFM).
    FluxPlayback(const FluxNoise& noise, double cellNanoseconds, double tickNanoseconds, unsigned shortestRun,
                 std::uint32_t seed);

    // The cells of ring from cell from on, read from start round (cell i of
    // the revolution is ring[(start + i) % size]), appended to intervals.
    void play(const std::vector<std::uint8_t>& ring, std::size_t start, std::size_t from, unsigned revolution,
              std::vector<std::uint32_t>& intervals);
    // The ticks from the last transition to the end of the cells played.
    std::uint32_t ticksSinceLastTransition() const;

private:
    FluxNoise noise;
    double cellNanoseconds;
    double tickNanoseconds;
    unsigned shortestRun;
    std::mt19937 jitterRandom;
    std::normal_distribution<double> jitterDraw;
    std::mt19937 wanderRandom;
    std::normal_distribution<double> wanderDraw;
    std::mt19937 dropoutRandom;
    double time = 0.0;            // nanoseconds, as the cells pass
    double lastTransition = 0.0;  // the index, to begin with
    double wander = 0.0;          // nanoseconds the transitions have wandered so far
};

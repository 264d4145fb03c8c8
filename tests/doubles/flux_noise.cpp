/*
 * Turns the cells of a revolution into intervals of whole ticks, as a drive with speed errors and
 * noise would time them. play works in two passes: it first times the transitions by the speed
 * alone, then displaces each, leaves out those in a dropout and appends the rest. The time, the
 * last transition, the wander and the random generators carry over between calls, so one
 * FluxPlayback must be given its revolutions in playing order.
 */
#include "doubles/flux_noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Seeds of the random streams beside the transition jitter's, which keeps
// the encoder's own seed so that its flux stays what it was.
constexpr std::uint32_t wanderSeed = 0x9E3779B9u;
constexpr std::uint32_t dropoutSeed = 0x85EBCA6Bu;

// How hard a run pushes on the transition at its end: the closer, the harder.
double push(unsigned run, unsigned shortestRun) {
    const double near = static_cast<double>(shortestRun) / static_cast<double>(std::max(run, 1u));
    return near * near;
}

}  // namespace

// A normal distribution needs a deviation above 0, hence the floor of 1e-9; play draws nothing
// where the noise is 0.
FluxPlayback::FluxPlayback(const FluxNoise& noise, double cellNanoseconds, double tickNanoseconds,
                           unsigned shortestRun, std::uint32_t seed)
    : noise(noise),
      cellNanoseconds(cellNanoseconds),
      tickNanoseconds(tickNanoseconds),
      shortestRun(shortestRun),
      jitterRandom(seed),
      jitterDraw(0.0, std::max(noise.jitter * cellNanoseconds, 1e-9)),
      wanderRandom(seed ^ wanderSeed),
      wanderDraw(0.0, std::max(noise.intervalJitter * cellNanoseconds, 1e-9)),
      dropoutRandom(seed ^ dropoutSeed) {}

void FluxPlayback::play(const std::vector<std::uint8_t>& ring, std::size_t start, std::size_t from,
                        unsigned revolution, std::vector<std::uint32_t>& intervals) {
    const std::size_t size = ring.size();
    const double length = static_cast<double>(size);
    const bool slips = noise.slipRevolution >= 0 && static_cast<unsigned>(noise.slipRevolution) == revolution;
    const auto slipCell = static_cast<std::size_t>(noise.slipAt * length);

    // The transitions where the disk puts them, and the run of cells each ends.
    struct Transition {
        double time;
        unsigned run;
        std::size_t cell;
    };
    std::vector<Transition> transitions;
    transitions.reserve(size / 2);
    unsigned run = 0;
    for (std::size_t i = from; i < size; ++i) {
        const double angle = static_cast<double>(i) / length;
        const double speed = (1.0 + noise.speedError) *
                             (1.0 + noise.wobble * std::sin(2.0 * std::numbers::pi * noise.wobbleCycles * angle));
        time += cellNanoseconds / speed;
        // The running time itself jumps, so every later transition moves with it, in later
        // revolutions too.
        if (slips && i == slipCell) time += noise.slipCells * cellNanoseconds / speed;
        ++run;
        if (ring[(start + i) % size] == 0) continue;
        transitions.push_back({time, run, i});
        run = 0;
    }

    std::vector<std::size_t> dropoutStarts;
    if (noise.dropouts > 0 && size > from) {
        std::uniform_int_distribution<std::size_t> place(from, size - 1);
        for (unsigned k = 0; k < noise.dropouts; ++k) dropoutStarts.push_back(place(dropoutRandom));
    }
    auto droppedOut = [&](std::size_t cell) {
        return std::any_of(dropoutStarts.begin(), dropoutStarts.end(),
                           [&](std::size_t first) { return cell >= first && cell < first + noise.dropoutCells; });
    };

    // This is 1 - 0.25, so with a shortestRun of 2 a transition between runs of 4 and 2 cells
    // moves by exactly peakShift cells.
    const double pushRange = push(shortestRun, shortestRun) - push(2 * shortestRun, shortestRun);
    for (std::size_t k = 0; k < transitions.size(); ++k) {
        const Transition& transition = transitions[k];
        double at = transition.time;
        if (noise.jitter > 0.0) at += jitterDraw(jitterRandom);
        if (noise.intervalJitter > 0.0) {
            wander += wanderDraw(wanderRandom);
            at += wander;
        }
        if (noise.peakShift != 0.0) {
            // The last transition of the revolution has its next run in the next one: pushed from one side only.
            const unsigned after = k + 1 < transitions.size() ? transitions[k + 1].run : transition.run;
            at += noise.peakShift * cellNanoseconds *
                  (push(transition.run, shortestRun) - push(after, shortestRun)) / pushRange;
        }
        // Skipped after its draws, so that a dropout does not change the noise of later
        // transitions. lastTransition stays put, and the next interval spans the gap.
        if (!dropoutStarts.empty() && droppedOut(transition.cell)) continue;
        // Noise can put a transition before the one already played; it is then held there and gets
        // the least interval of one tick.
        at = std::max(at, lastTransition);
        const double ticks = std::max(1.0, std::round((at - lastTransition) / tickNanoseconds));
        intervals.push_back(static_cast<std::uint32_t>(ticks));
        // Advanced by the ticks written and not to at, so rounding does not add up: at 25 ns,
        // transitions at 2010 and 4020 give 80 and then 81 ticks.
        lastTransition += ticks * tickNanoseconds;
    }
}

std::uint32_t FluxPlayback::ticksSinceLastTransition() const {
    return static_cast<std::uint32_t>(std::round((time - lastTransition) / tickNanoseconds));
}

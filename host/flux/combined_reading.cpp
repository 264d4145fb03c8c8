#include "host/flux/combined_reading.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How far a revolution's clock may follow its speed from where it started.
constexpr double periodRange = 0.12;
// Transitions this close to the others' are the same transition.
constexpr double agreeing = 0.75;

// The whole number nearest: adding and taking away 1.5 * 2^52 rounds.
inline double nearest(double value) {
    constexpr double roundingShift = 6755399441055744.0;
    return (value + roundingShift) - roundingShift;
}

// One revolution's clock, and where it is in that revolution's flux.
struct RevolutionClock {
    std::size_t next;  // the interval that ends at its next transition
    std::size_t left;  // intervals it may still read
    double scale, lowest, highest, centre;
    // Where its last transition lies from the last one placed, in cells,
    // once the clock took its share of the error.
    double lead;
    double pending = 0;  // where its next transition lies from the last one placed
    int outOfStep = 0;   // the side its last transition lay over half a cell out on, or 0
};

}  // namespace

CellStream combineRevolutions(const FluxTrackCapture& capture, std::span<const FluxAnchor> anchors,
                              std::size_t cells, ClockResponse response, Recording recording) {
    CellStream out;
    out.words.reserve(cells / 64 + 2);
    const std::vector<std::uint32_t>& intervals = capture.intervals;
    if (anchors.empty() || intervals.empty()) return out;
    const std::size_t size = intervals.size();
    const bool repeats = capture.repeats;
    const bool mfm = recording == Recording::Mfm;
    const double phaseKept = 1.0 - response.phaseGain;
    auto intervalAt = [&](std::size_t at) { return intervals[repeats ? at % size : at]; };
    auto take = [](RevolutionClock& clock) {
        --clock.left;
        ++clock.next;
    };

    std::vector<RevolutionClock> clocks;
    clocks.reserve(anchors.size());
    for (const FluxAnchor& anchor : anchors) {
        RevolutionClock clock;
        clock.next = anchor.interval + 1;
        // A repeating capture is read on round its start once; the rest ends with the flux.
        clock.left = repeats ? size : (anchor.interval + 1 <= size ? size - anchor.interval - 1 : 0);
        clock.centre = clock.scale = anchor.scale;
        clock.lowest = anchor.scale * (1.0 - periodRange);
        clock.highest = anchor.scale * (1.0 + periodRange);
        clock.lead = 0;
        // Anchored at an earlier mark: the revolution's own clock reads on
        // to the transition nearest the field's mark, where all begin.
        double at = 0;
        while (clock.left > 0 && at < static_cast<double>(anchor.before) - 0.5) {
            const double reach = clock.lead + intervalAt(clock.next) * clock.scale;
            const double run = std::max(1.0, nearest(reach));
            clock.lead = (reach - run) * phaseKept;
            at += run;
            take(clock);
        }
        if (clock.left == 0 || std::abs(at - static_cast<double>(anchor.before)) > 1.5) continue;
        clock.lead = 0;
        clocks.push_back(clock);
    }

    out.push(true);
    std::vector<double> seen, sorted;
    seen.reserve(clocks.size());
    sorted.reserve(clocks.size());
    std::vector<RevolutionClock*> active;
    active.reserve(clocks.size());
    while (out.cellCount <= cells) {
        // Where each revolution's next transition lies from the last one
        // placed; a transition within half a cell of it is one too many
        // (noise), and its interval joins the next.
        active.clear();
        seen.clear();
        for (RevolutionClock& clock : clocks) {
            while (clock.left > 0) {
                clock.pending = clock.lead + intervalAt(clock.next) * clock.scale;
                if (clock.pending >= 0.5) break;
                clock.lead = clock.pending;
                take(clock);
            }
            if (clock.left == 0) continue;
            active.push_back(&clock);
            seen.push_back(clock.pending);
        }
        if (active.empty()) break;

        // The revolutions that agree with the middle one decide. There are
        // few: sorted by insertion.
        sorted.assign(seen.begin(), seen.end());
        for (std::size_t k = 1; k < sorted.size(); ++k)
            for (std::size_t j = k; j > 0 && sorted[j] < sorted[j - 1]; --j) std::swap(sorted[j], sorted[j - 1]);
        const double middle = sorted.size() % 2 == 1 ? sorted[sorted.size() / 2]
                                                     : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
        double sum = 0;
        unsigned agree = 0;
        for (const double at : seen)
            if (std::abs(at - middle) < agreeing) {
                sum += at;
                ++agree;
            }
        // Two revolutions far apart: the earlier transition is taken, the
        // other revolution is taken to have missed it.
        const double decided = agree > 0 ? sum / agree : sorted.front();
        const double run = std::max(1.0, nearest(decided));

        for (RevolutionClock* clock : active) {
            const double error = clock->pending - run;
            // A revolution a cell out for a second transition running
            // slipped a cell: it is taken back into step. Once is noise.
            const int side = error > 0.5 ? 1 : error < -0.5 ? -1 : 0;
            const bool slipped = mfm && side != 0 && std::abs(error) <= 1.5 && clock->outOfStep == side;
            if (slipped) {
                clock->lead = (error - side) * phaseKept;
                clock->outOfStep = 0;
                take(*clock);
            } else if (side == 0 || (mfm && std::abs(error) <= 1.5)) {
                // On the transition, or near enough in MFM, whose runs are
                // never a cell apart from a missing or an extra one.
                if (side == 0)
                    clock->scale = std::clamp(clock->scale - error * response.periodGain * clock->centre,
                                              clock->lowest, clock->highest);
                clock->lead = error * phaseKept;
                clock->outOfStep = side;
                take(*clock);
            } else if (error < 0) {
                // A transition the others do not have: passed over.
                clock->lead = error;
                clock->outOfStep = 0;
                take(*clock);
            } else {
                // No transition here in this revolution: it waits for the next.
                clock->lead -= run;
                clock->outOfStep = 0;
            }
        }
        out.pushRun(static_cast<std::size_t>(run), cells + 1);
    }
    while (out.cellCount <= cells) out.push(false);
    return out;
}

#include "host/flux/clock_recovery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace {

// How far the clock may follow the drive from the speed it settled on.
constexpr double periodRange = 0.12;
// After a run of missing transitions longer than any in the recording the
// clock is adrift and goes back towards the settled speed.
constexpr double driftBack = 0.05;
constexpr double roundingShift = 6755399441055744.0;

// The 17 cells of an FM mark and the clock that always follows it.
constexpr std::uint32_t fmIdWindow = 0xF57Eu << 1 | 1;
constexpr std::uint32_t fmDataWindow = 0xF56Fu << 1 | 1;
constexpr std::uint32_t fmDeletedWindow = 0xF56Au << 1 | 1;
constexpr std::uint32_t mfmSyncWindow = 0x4489;

// One step of the clock: where a transition interval ticks after the last
// falls, in whole cells, and how far from them, with the last late by
// late cells and the clock at scale cells a tick.
struct ClockStep {
    double whole;
    double error;
};

inline ClockStep clockStep(double late, std::uint32_t interval, double scale) {
    const double time = late + static_cast<double>(interval) * scale;
    // Adding and taking away 1.5 * 2^52 rounds to the nearest whole cell.
    // The rare limit is a branch, not a max: a branch the processor
    // foresees costs the clock's next step no time.
    double whole = (time + roundingShift) - roundingShift;
    if (whole < 1.0) [[unlikely]]
        whole = 1.0;
    return {whole, time - whole};
}

// The ticks of intervals[from, to), as adding them one by one as doubles
// gives them: whole numbers, exact while the sum stays below 2^53, as it
// does for any real capture.
double tickSum(const std::vector<std::uint32_t>& intervals, std::size_t from, std::size_t to) {
    std::uint64_t sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += intervals[i];
    if (sum <= std::uint64_t{1} << 53) return static_cast<double>(sum);
    double ticks = 0;
    for (std::size_t i = from; i < to; ++i) ticks += intervals[i];
    return ticks;
}

}  // namespace

ClockRecovery::ClockRecovery(const FluxTrackCapture& capture, Recording recording, ClockResponse response,
                             double cellTicks)
    : capture(capture),
      fm(recording == Recording::Fm),
      longest(fm ? 2 : 4),
      passes(capture.repeats ? 2 : 1) {
    const std::vector<std::uint32_t>& intervals = capture.intervals;
    const double totalTicks = tickSum(intervals, 0, intervals.size());
    const double centre = cellTicks;
    const double slowest = centre * (1.0 + periodRange);
    const double fastest = centre * (1.0 - periodRange);

    // Room for every cell of a time round at the fastest clock, and a word
    // to spare: a second time round reads on only as far as a field begun
    // before it needs, which the room the clock's true speed leaves holds
    // but for the largest sectors, for which the words grow.
    const auto mostCells = static_cast<std::size_t>(totalTicks / fastest) + intervals.size() + 64;
    cells.words.assign(mostCells / 64 + 2, 0);
    cells.marks.reserve(128);

    // The clock counts in cells: scale is cells per tick, the reciprocal of
    // the period, so that no interval waits for a division. A change of
    // the period by a share of the error is, this close to the centre, the
    // same share taken off the scale.
    centreScale = 1.0 / centre;
    lowestScale = 1.0 / slowest;
    highestScale = 1.0 / fastest;
    scaleGain = response.periodGain * centreScale;
    offsetShare = 1.0 - response.phaseGain;
    scale = centreScale;
    for (std::uint32_t interval = 0; interval < onClockLengths; ++interval) {
        const ClockStep step = clockStep(0.0, interval, centreScale);
        if (step.error == 0.0 && step.whole <= longest) onClock[interval] = static_cast<std::uint8_t>(step.whole);
    }
    for (std::uint32_t first = 0; first < pairedLengths; ++first)
        for (std::uint32_t second = 0; second < pairedLengths; ++second)
            if (onClock[first] != 0 && onClock[second] != 0)
                onClockPairs[first * pairedLengths + second] =
                    static_cast<std::uint8_t>(onClock[first] << 4 | onClock[second]);
}

void ClockRecovery::readOnceRound() { run(static_cast<std::size_t>(-1), 0); }

void ClockRecovery::readTo(std::size_t cell) { run(cell, passes - 1); }

void ClockRecovery::run(std::size_t untilCell, unsigned lastPass) {
    const std::vector<std::uint32_t>& intervals = capture.intervals;
    const std::vector<std::size_t>& indexAt = capture.indexAt;
    // The clock's state and settings in locals while it runs, so that they
    // stay in registers.
    double clockScale = scale;
    double late = offset;
    std::uint64_t last64 = recent;
    std::size_t cell = cells.cellCount;
    const double longestRun = longest;
    const double centre = centreScale, lowest = lowestScale, highest = highestScale;
    const double gain = scaleGain, share = offsetShare;
    const std::uint32_t* flux = intervals.data();
    std::vector<std::uint64_t>& words = cells.words;
    std::uint64_t* word = words.data();
    std::size_t roomCells = words.size() * 64;
    std::vector<CellStream::Mark>& marks = cells.marks;

    // The word the newest cells go into is written from last64, which
    // holds them all, once the cells move on past it or the clock stops;
    // every word past it is still all 0.
    std::size_t filling = cell >> 6;
    if (filling >= words.size()) {
        words.resize(filling + 1024, 0);
        word = words.data();
        roomCells = words.size() * 64;
    }
    std::size_t fillingEnd = (filling + 1) * 64;  // the cell after the word's last
    auto fillingWord = [&] {
        const std::size_t after = fillingEnd - cell;  // cells of the word yet to come, all 0
        return after >= 64 ? 0 : last64 << after;
    };
    // With the clock on its settled speed and nothing to take up, an
    // interval right on it moves it on by the cells onClock holds and
    // leaves it so; otherwise every length is looked up as 0, not known.
    static constexpr std::array<std::uint8_t, onClockLengths + 1> unknown{};
    const std::uint8_t* const known = onClock.data();
    const std::uint8_t* lookUp = late == 0.0 && clockScale == centre ? known : unknown.data();

    // The intervals from..to, none of them with an index pulse before it.
    // bounded: the clock stops at untilCell; otherwise it never does.
    const std::uint8_t* const pairs = onClockPairs.data();
    auto stretch = [&](std::size_t from, std::size_t to, auto fmMarks, auto bounded) __attribute__((always_inline)) {
        std::size_t i = from;
        // A mark the cells up to the transition before cell after make
        // (window: the last of them in bit 0) is noted.
        // interval: the one that ends at the transition before cell after.
        auto noteMark = [&](std::uint64_t window, std::size_t after, std::size_t interval) __attribute__((always_inline)) {
            if constexpr (fmMarks) {
                const auto last17 = static_cast<std::uint32_t>(window & 0x1FFFF);
                if (last17 == fmIdWindow) [[unlikely]]
                    marks.push_back({after - 1, CellStream::MarkKind::fmId, interval, clockScale});
                else if (last17 == fmDataWindow) [[unlikely]]
                    marks.push_back({after - 1, CellStream::MarkKind::fmData, interval, clockScale});
                else if (last17 == fmDeletedWindow) [[unlikely]]
                    marks.push_back({after - 1, CellStream::MarkKind::fmDeletedData, interval, clockScale});
            } else if ((window & 0xFFFF) == mfmSyncWindow) [[unlikely]] {
                marks.push_back({after, CellStream::MarkKind::mfmSync, interval, clockScale});
            }
        };
        // A transition's run of cells goes into the words. shortRun: the
        // run is known to be shorter than a word.
        auto addRun = [&](std::size_t run, auto shortRun) __attribute__((always_inline)) {
            if (cell + run > fillingEnd) {
                word[filling] = fillingWord();
                if (cell + run > roomCells) [[unlikely]] {
                    words.resize((cell + run) / 64 + 1024, 0);
                    word = words.data();
                    roomCells = words.size() * 64;
                }
                filling = (cell + run - 1) >> 6;
                fillingEnd = (filling + 1) * 64;
            }
            cell += run;
            last64 = !shortRun && run >= 64 ? 1 : (last64 << run | 1);
            noteMark(last64, cell, i);
        };
        auto more = [&]() __attribute__((always_inline)) { return i < to && (!bounded || cell < untilCell); };
        auto onClockNext = [&](std::size_t& run) __attribute__((always_inline)) {
            return more() && flux[i] < onClockLengths && (run = known[flux[i]]) != 0;
        };
        while (more()) {
            const std::uint32_t interval = flux[i];
            std::size_t run = lookUp[std::min(interval, onClockLengths)];
            if (run != 0) {
                // On the clock, and staying there while the intervals are:
                // each moves it on by the cells onClock holds, at most the
                // longest run of the recording, and changes nothing else.
                // Without a bound, two at a time while both are short and
                // their cells stay in the word being filled.
                for (;;) {
                    if constexpr (!bounded) {
                        while (i + 1 < to) {
                            const std::uint32_t firstLength = flux[i];
                            const std::uint32_t secondLength = flux[i + 1];
                            if ((firstLength | secondLength) >= pairedLengths) break;
                            const unsigned pair = pairs[firstLength * pairedLengths + secondLength];
                            const unsigned second = pair & 0xF;
                            const unsigned both = (pair >> 4) + second;
                            if (pair == 0 || cell + both > fillingEnd) break;
                            cell += both;
                            last64 = last64 << both | std::uint64_t{1} << second | 1;
                            noteMark(last64 >> second, cell - second, i);
                            noteMark(last64, cell, i + 1);
                            i += 2;
                        }
                    }
                    if (!onClockNext(run)) break;
                    addRun(run, std::true_type{});
                    ++i;
                }
                continue;
            }
            const ClockStep step = clockStep(late, interval, clockScale);
            if (step.error == 0.0 && step.whole <= longestRun) {
                // A transition right on the clock, as those of a bitcell
                // image of one cell width are: the clock takes up no
                // error and stays as it is, so the next step need not
                // wait for this one.
                late = 0.0;
                lookUp = clockScale == centre ? known : unknown.data();
            } else {
                if (step.whole <= longestRun) [[likely]] {
                    clockScale -= step.error * gain;
                } else {
                    clockScale += (centre - clockScale) * driftBack;
                }
                if (clockScale < lowest) [[unlikely]]
                    clockScale = lowest;
                else if (highest < clockScale) [[unlikely]]
                    clockScale = highest;
                late = step.error * share;
                lookUp = unknown.data();
            }
            addRun(static_cast<std::size_t>(step.whole), std::false_type{});
            ++i;
        }
        return i;
    };

    while (pass <= lastPass && cell < untilCell) {
        std::size_t i = next;
        while (i < intervals.size() && cell < untilCell) {
            // The index pulses before interval i, then on to the next pulse.
            if (pass == 0)
                while (nextIndex < indexAt.size() && indexAt[nextIndex] <= i) {
                    cells.indexCells.push_back(cell);
                    ++nextIndex;
                }
            const std::size_t to = pass == 0 && nextIndex < indexAt.size()
                                       ? std::min(intervals.size(), indexAt[nextIndex])
                                       : intervals.size();
            if (untilCell == static_cast<std::size_t>(-1))
                i = fm ? stretch(i, to, std::true_type{}, std::false_type{})
                       : stretch(i, to, std::false_type{}, std::false_type{});
            else
                i = fm ? stretch(i, to, std::true_type{}, std::true_type{})
                       : stretch(i, to, std::false_type{}, std::true_type{});
        }
        next = i;
        if (next < intervals.size()) break;
        // The end of a time round.
        if (pass == 0) {
            while (nextIndex < indexAt.size()) {
                cells.indexCells.push_back(cell);
                ++nextIndex;
            }
            cells.repeatStart = cell;
        }
        ++pass;
        next = 0;
    }
    word[filling] = fillingWord();
    scale = clockScale;
    offset = late;
    recent = last64;
    cells.cellCount = cell;
}

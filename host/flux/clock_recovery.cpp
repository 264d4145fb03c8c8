#include "host/flux/clock_recovery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace {

constexpr double fmCellNanoseconds = 2000.0;
constexpr double mfmCellNanoseconds = 1000.0;
constexpr double revolutionNanoseconds = 60e9 / 360.0;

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

constexpr std::array<std::uint8_t, 256> oddCellTable() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned cells = 0; cells < 256; ++cells) {
        unsigned bits = 0;
        for (int bit = 6; bit >= 0; bit -= 2) bits = bits << 1 | ((cells >> bit) & 1);
        table[cells] = static_cast<std::uint8_t>(bits);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> oddCells = oddCellTable();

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

// The whole number of cells an interval clearly is, or 0 for one too far
// from any, or outside shortest..longest.
unsigned clearCells(double interval, double period, unsigned shortest, unsigned longest) {
    const double inCells = interval / period;
    // Ties fall either way; they are half a cell out, never taken.
    const double whole = (inCells + roundingShift) - roundingShift;
    if (!(whole >= shortest && whole <= longest && std::abs(inCells - whole) <= 0.3)) return 0;
    return static_cast<unsigned>(whole);
}

// The cell length in ticks the drive actually shows: the nominal one
// scaled by how long its revolutions take, then the mean over the
// intervals that are clearly a whole number of cells. totalTicks: the
// ticks of all the capture's intervals.
double settledPeriod(const FluxTrackCapture& capture, Recording recording, unsigned shortest, unsigned longest,
                     double totalTicks) {
    const double nominalCell = recording == Recording::Fm ? fmCellNanoseconds : mfmCellNanoseconds;
    double period = nominalCell / capture.tickNanoseconds;
    const std::vector<std::uint32_t>& intervals = capture.intervals;
    const std::vector<std::size_t>& index = capture.indexAt;
    if (index.size() >= 2 && index.back() > index.front() && index.back() <= intervals.size()) {
        const bool everyInterval = index.front() == 0 && index.back() == intervals.size();
        const double ticks = everyInterval ? totalTicks : tickSum(intervals, index.front(), index.back());
        const double ratio =
            ticks * capture.tickNanoseconds / (revolutionNanoseconds * static_cast<double>(index.size() - 1));
        if (ratio > 0.75 && ratio < 1.3) period *= ratio;
    }
    constexpr std::size_t sample = 40000;
    // Intervals of a capture are mostly short and of few lengths: they are
    // counted by length once, and each length is judged once a round. The
    // sums are of whole numbers, well below 2^53, so exact in any order.
    // Four tallies in turn, so that a run of one length does not wait on
    // its own count.
    constexpr std::uint32_t countedByLength = 1024;
    constexpr std::size_t tallies = 4;
    static_assert(sample / tallies + tallies <= 0xFFFF, "a tally counts in 16 bits");
    // The last place of a tally counts the intervals of countedByLength
    // ticks and more, judged one by one.
    std::array<std::array<std::uint16_t, countedByLength + 1>, tallies> tally{};
    const std::uint32_t* flux = intervals.data();
    const std::size_t count = std::min(sample, intervals.size());
    std::size_t i = 0;
    for (; i + tallies <= count; i += tallies)
        for (std::size_t t = 0; t < tallies; ++t) ++tally[t][std::min(flux[i + t], countedByLength)];
    for (; i < count; ++i) ++tally[0][std::min(flux[i], countedByLength)];
    std::array<std::uint32_t, countedByLength + 1> seen{};
    for (std::uint32_t interval = 0; interval <= countedByLength; ++interval)
        for (std::size_t t = 0; t < tallies; ++t) seen[interval] += tally[t][interval];
    for (int round = 0; round < 2; ++round) {
        std::uint64_t ticks = 0, cells = 0;
        for (std::uint32_t interval = 0; interval < countedByLength; ++interval) {
            if (seen[interval] == 0) continue;
            const unsigned whole = clearCells(interval, period, shortest, longest);
            if (whole == 0) continue;
            ticks += std::uint64_t{interval} * seen[interval];
            cells += std::uint64_t{whole} * seen[interval];
        }
        if (seen[countedByLength] != 0) {
            for (std::size_t i = 0; i < count; ++i) {
                if (flux[i] < countedByLength) continue;
                const unsigned whole = clearCells(flux[i], period, shortest, longest);
                if (whole == 0) continue;
                ticks += flux[i];
                cells += whole;
            }
        }
        if (cells < 1000) break;
        period = static_cast<double>(ticks) / static_cast<double>(cells);
    }
    return period;
}

}  // namespace

std::uint16_t CellStream::cellsAt(std::size_t at) const {
    if (at >= cellCount) return 0;
    const std::size_t word = at >> 6;
    const unsigned shift = at & 63;
    std::uint64_t cells = words[word] << shift;
    if (shift > 48 && word + 1 < words.size()) cells |= words[word + 1] >> (64 - shift);
    return static_cast<std::uint16_t>(cells >> 48);
}

std::uint8_t CellStream::byteAt(std::size_t at) const {
    const std::uint16_t cells = cellsAt(at);
    return static_cast<std::uint8_t>(oddCells[cells >> 8] << 4 | oddCells[cells & 0xFF]);
}

void CellStream::bytesAt(std::size_t at, std::span<std::uint8_t> bytes) const {
    // Four bytes at a time from 64 cells, while those lie in the words:
    // the cells of the words past the last are all 0, as cellsAt reads them.
    std::size_t k = 0;
    for (; k + 4 <= bytes.size(); k += 4) {
        const std::size_t from = at + 16 * k;
        const std::size_t word = from >> 6;
        const unsigned shift = from & 63;
        if (word + 1 >= words.size()) break;
        const std::uint64_t cells = shift == 0 ? words[word] : words[word] << shift | words[word + 1] >> (64 - shift);
        for (unsigned b = 0; b < 4; ++b) {
            const auto pair = static_cast<unsigned>(cells >> (48 - 16 * b));
            bytes[k + b] = static_cast<std::uint8_t>(oddCells[pair >> 8 & 0xFF] << 4 | oddCells[pair & 0xFF]);
        }
    }
    for (; k < bytes.size(); ++k) bytes[k] = byteAt(at + 16 * k);
}

ClockRecovery::ClockRecovery(const FluxTrackCapture& capture, Recording recording, ClockResponse response)
    : capture(capture),
      fm(recording == Recording::Fm),
      longest(fm ? 2 : 4),
      passes(capture.repeats ? 2 : 1) {
    const unsigned shortest = fm ? 1 : 2;
    const std::vector<std::uint32_t>& intervals = capture.intervals;
    const double totalTicks = tickSum(intervals, 0, intervals.size());
    const double centre = settledPeriod(capture, recording, shortest, longest, totalTicks);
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
        // A mark the cells up to the transition before cell after make
        // (window: the last of them in bit 0) is noted.
        auto noteMark = [&](std::uint64_t window, std::size_t after) __attribute__((always_inline)) {
            if constexpr (fmMarks) {
                const auto last17 = static_cast<std::uint32_t>(window & 0x1FFFF);
                if (last17 == fmIdWindow) [[unlikely]]
                    marks.push_back({after - 1, CellStream::MarkKind::fmId});
                else if (last17 == fmDataWindow) [[unlikely]]
                    marks.push_back({after - 1, CellStream::MarkKind::fmData});
                else if (last17 == fmDeletedWindow) [[unlikely]]
                    marks.push_back({after - 1, CellStream::MarkKind::fmDeletedData});
            } else if ((window & 0xFFFF) == mfmSyncWindow) [[unlikely]] {
                marks.push_back({after, CellStream::MarkKind::mfmSync});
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
            noteMark(last64, cell);
        };
        std::size_t i = from;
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
                            noteMark(last64 >> second, cell - second);
                            noteMark(last64, cell);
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

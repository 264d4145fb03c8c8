#include "host/flux/cell_length.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double fmCellNanoseconds = 2000.0;
constexpr double mfmCellNanoseconds = 1000.0;
constexpr double revolutionNanoseconds = 60e9 / 360.0;

// Enough intervals to show their lengths: a quarter of an MFM revolution.
constexpr std::size_t sample = 16384;
// Counts kept in turn, so that a run of one length does not wait on its own count.
constexpr std::size_t tallies = 4;
// The histogram's bins: the mean interval falls near bin 128, so a cell
// spans tens of bins at any tick length.
constexpr std::size_t bins = 1024;
constexpr double binsPerMean = 128.0;
// An interval within this much of a whole run counts as that run.
constexpr double runReach = 1.0 / 3.0;

struct Runs {
    unsigned shortest, longest;
};

Runs runsOf(Recording recording) { return recording == Recording::Fm ? Runs{1, 2} : Runs{2, 4}; }

// The intervals counted by length: bin b holds those of b * width ticks
// up to (b + 1) * width; with a width of one tick, exactly b. The last bin
// holds every longer one, which no run is.
struct Histogram {
    double width = 1;
    std::vector<std::uint32_t> counts;
    std::size_t total = 0;

    double lengthOf(std::size_t bin) const {
        return width == 1.0 ? static_cast<double>(bin) : (static_cast<double>(bin) + 0.5) * width;
    }
};

// The cell that the intervals near whole runs of cell give, and their share.
CellLength fitted(const Histogram& histogram, double cell, Runs runs) {
    CellLength length{cell, 0};
    for (int round = 0; round < 3; ++round) {
        double ticks = 0, cells = 0, near = 0;
        for (std::size_t bin = 1; bin + 1 < histogram.counts.size(); ++bin) {
            const std::uint32_t count = histogram.counts[bin];
            if (count == 0) continue;
            const double inCells = histogram.lengthOf(bin) / length.ticks;
            const double whole = std::round(inCells);
            if (whole < runs.shortest || whole > runs.longest || std::abs(inCells - whole) > runReach) continue;
            ticks += histogram.lengthOf(bin) * count;
            cells += whole * count;
            near += count;
        }
        if (near == 0) return {};
        length.ticks = ticks / cells;
        length.fit = near / static_cast<double>(histogram.total);
    }
    return length;
}

}  // namespace

CellLength cellLengthOf(const FluxTrackCapture& capture, Recording recording) {
    const std::size_t count = std::min(sample, capture.intervals.size());
    if (count < 100) return {};
    const std::uint32_t* intervals = capture.intervals.data();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += intervals[i];
    Histogram histogram;
    histogram.width = std::max(1.0, static_cast<double>(total) / static_cast<double>(count) / binsPerMean);
    histogram.counts.assign(bins, 0);
    histogram.total = count;
    std::array<std::array<std::uint32_t, bins>, tallies> tally{};
    const double perTick = 1.0 / histogram.width;
    auto binOf = [&](std::uint32_t interval) {
        return histogram.width == 1.0 ? std::min<std::size_t>(bins - 1, interval)
                                      : std::min(bins - 1, static_cast<std::size_t>(interval * perTick));
    };
    std::size_t i = 0;
    for (; i + tallies <= count; i += tallies)
        for (std::size_t t = 0; t < tallies; ++t) ++tally[t][binOf(intervals[i + t])];
    for (; i < count; ++i) ++tally[0][binOf(intervals[i])];
    for (std::size_t bin = 0; bin < bins; ++bin)
        for (std::size_t t = 0; t < tallies; ++t) histogram.counts[bin] += tally[t][bin];

    // The commonest length, over bins smoothed a little: one of the runs.
    std::size_t commonest = 0;
    std::uint32_t most = 0;
    for (std::size_t bin = 2; bin + 3 < bins; ++bin) {
        std::uint32_t around = 0;
        for (std::size_t near = bin - 2; near <= bin + 2; ++near) around += histogram.counts[near];
        if (around > most) {
            most = around;
            commonest = bin;
        }
    }
    if (most == 0) return {};
    const double commonTicks = histogram.lengthOf(commonest);

    // Which run the commonest length is decides the cell: each is tried,
    // and the one that puts most intervals on whole runs wins.
    const Runs runs = runsOf(recording);
    CellLength best;
    for (unsigned run = runs.shortest; run <= runs.longest; ++run) {
        const CellLength length = fitted(histogram, commonTicks / run, runs);
        if (length.fit > best.fit + 1e-9) best = length;
    }
    return best;
}

double n5200CellTicks(const FluxTrackCapture& capture, Recording recording) {
    const double nominalCell = recording == Recording::Fm ? fmCellNanoseconds : mfmCellNanoseconds;
    double cell = nominalCell / capture.tickNanoseconds;
    const std::vector<std::uint32_t>& intervals = capture.intervals;
    const std::vector<std::size_t>& index = capture.indexAt;
    if (index.size() >= 2 && index.back() > index.front() && index.back() <= intervals.size()) {
        std::uint64_t sum = 0;
        for (std::size_t i = index.front(); i < index.back(); ++i) sum += intervals[i];
        const auto ticks = static_cast<double>(sum);
        const double ratio =
            ticks * capture.tickNanoseconds / (revolutionNanoseconds * static_cast<double>(index.size() - 1));
        if (ratio > 0.75 && ratio < 1.3) cell *= ratio;
    }
    return cell;
}

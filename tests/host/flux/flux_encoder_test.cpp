#include "doubles/flux_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// The cells as 16-bit words from a cell position.
std::uint16_t wordAt(const std::vector<std::uint8_t>& cells, std::size_t at) {
    std::uint16_t word = 0;
    for (std::size_t i = 0; i < 16; ++i) word = static_cast<std::uint16_t>(word << 1 | cells[at + i]);
    return word;
}

std::size_t countWord(const std::vector<std::uint8_t>& cells, std::uint16_t word, std::size_t step = 1) {
    std::size_t count = 0;
    for (std::size_t at = 0; at + 16 <= cells.size(); at += step) count += wordAt(cells, at) == word ? 1 : 0;
    return count;
}

}  // namespace

// The double's own check, so the decoder is tested against flux that is
// known to be laid out as a controller writes it.
TEST(FluxEncoder, writesTheMarksAndSpacingsOfEachRecording) {
    DiskModel disk = formattedN5200Disk(0x00);
    disk.sector(0, 0, 5)->deleted = true;

    const std::vector<std::uint8_t> fm = encodeTrackCells(*disk.track(0, 0), Recording::Fm);
    EXPECT_EQ(fm.size(), 5208u * 16);
    EXPECT_EQ(countWord(fm, 0xF77A), 1u);   // index mark
    EXPECT_EQ(countWord(fm, 0xF57E), 26u);  // ID marks
    EXPECT_EQ(countWord(fm, 0xF56F), 25u);  // data marks
    EXPECT_EQ(countWord(fm, 0xF56A), 1u);   // the deleted one

    const std::vector<std::uint8_t> mfm = encodeTrackCells(*disk.track(0, 1), Recording::Mfm);
    EXPECT_EQ(mfm.size(), 10416u * 16);
    EXPECT_EQ(countWord(mfm, 0x4489), 26u * 2 * 3);
    // The index sync's pattern also turns up between the cells of ordinary bytes.
    EXPECT_EQ(countWord(mfm, 0x5224, 16), 3u);

    struct Case {
        unsigned head;
        std::set<std::uint32_t> spacings;
    };
    for (const Case& c : {Case{0, {80, 160}}, Case{1, {80, 120, 160}}}) {
        FluxEncoding encoding;
        encoding.revolutions = 3;
        const FluxTrackCapture capture = encodeFluxTrack(*disk.track(0, c.head), 0, c.head, encoding);
        // Every interval after the first, which runs from the index.
        const std::set<std::uint32_t> seen(capture.intervals.begin() + 1, capture.intervals.end());
        EXPECT_EQ(seen, c.spacings);
        ASSERT_EQ(capture.indexAt.size(), 4u);
        EXPECT_EQ(capture.indexAt.front(), 0u);
        EXPECT_EQ(capture.indexAt.back(), capture.intervals.size());
        std::uint64_t firstTurn = 0;
        for (std::size_t i = capture.indexAt[0]; i < capture.indexAt[1]; ++i) firstTurn += capture.intervals[i];
        EXPECT_NEAR(static_cast<double>(firstTurn) * 25.0, 166.656e6, 5000.0);
    }
}

TEST(FluxEncoder, speedErrorAndJitterMoveTheTransitions) {
    const DiskModel disk = formattedN5200Disk(0x00);
    FluxEncoding fast;
    fast.speedError = 0.05;
    const FluxTrackCapture capture = encodeFluxTrack(*disk.track(1, 0), 1, 0, fast);
    std::uint64_t turn = 0;
    for (std::uint32_t interval : capture.intervals) turn += interval;
    EXPECT_NEAR(static_cast<double>(turn) * 25.0, 166.656e6 / 1.05, 5000.0);

    FluxEncoding noisy;
    noisy.jitter = 0.1;
    noisy.revolutions = 2;
    const FluxTrackCapture shaken = encodeFluxTrack(*disk.track(1, 0), 1, 0, noisy);
    const std::set<std::uint32_t> seen(shaken.intervals.begin() + 1, shaken.intervals.end());
    EXPECT_GT(seen.size(), 10u);
    // Each revolution is shaken afresh.
    const std::size_t second = shaken.indexAt[1];
    EXPECT_FALSE(std::equal(shaken.intervals.begin() + 1, shaken.intervals.begin() + 1000,
                            shaken.intervals.begin() + static_cast<std::ptrdiff_t>(second) + 1));
}

namespace {

const double mfmCellTicks = 1000.0 / 25.0;

FluxTrackCapture mfmCapture(const FluxNoise& noise, unsigned revolutions = 1) {
    static const DiskModel disk = formattedN5200Disk(0x96);
    FluxEncoding encoding;
    static_cast<FluxNoise&>(encoding) = noise;
    encoding.revolutions = revolutions;
    return encodeFluxTrack(*disk.track(3, 1), 3, 1, encoding);
}

// How each interval of a noisy capture differs from the same one without
// noise, in cells: their spread and how much one leans on the next.
struct Deviations {
    double spread;
    double leaning;  // correlation of each deviation with the next
};

Deviations deviationsOf(const FluxTrackCapture& noisy, const FluxTrackCapture& clean) {
    std::vector<double> deviations;
    for (std::size_t i = 1; i < clean.intervals.size(); ++i)
        deviations.push_back((static_cast<double>(noisy.intervals[i]) - clean.intervals[i]) / mfmCellTicks);
    double sum = 0, squares = 0, products = 0;
    for (std::size_t i = 0; i < deviations.size(); ++i) {
        sum += deviations[i];
        squares += deviations[i] * deviations[i];
        if (i + 1 < deviations.size()) products += deviations[i] * deviations[i + 1];
    }
    const double count = static_cast<double>(deviations.size());
    const double variance = squares / count - (sum / count) * (sum / count);
    return {std::sqrt(variance), products / count / variance};
}

}  // namespace

TEST(FluxEncoder, jitterPerIntervalWandersAndJitterPerTransitionStaysInPlace) {
    const FluxTrackCapture clean = mfmCapture({});
    FluxNoise perInterval;
    perInterval.intervalJitter = 0.1;
    FluxNoise perTransition;
    perTransition.jitter = 0.1;
    const FluxTrackCapture wandering = mfmCapture(perInterval);
    const FluxTrackCapture displaced = mfmCapture(perTransition);
    ASSERT_EQ(wandering.intervals.size(), clean.intervals.size());
    ASSERT_EQ(displaced.intervals.size(), clean.intervals.size());
    // Each interval its own error: the spread is the jitter's, and one
    // interval says nothing of the next.
    const Deviations wanders = deviationsOf(wandering, clean);
    EXPECT_NEAR(wanders.spread, 0.1, 0.01);
    EXPECT_NEAR(wanders.leaning, 0.0, 0.05);
    // Each transition displaced: a late one lengthens the interval before
    // it and shortens the one after.
    const Deviations displacements = deviationsOf(displaced, clean);
    EXPECT_NEAR(displacements.spread, 0.1 * std::sqrt(2.0), 0.015);
    EXPECT_NEAR(displacements.leaning, -0.5, 0.05);
}

TEST(FluxEncoder, peakShiftPushesCloseTransitionsApart) {
    FluxNoise shifted;
    shifted.peakShift = 0.1;
    const FluxTrackCapture clean = mfmCapture({});
    const FluxTrackCapture pushed = mfmCapture(shifted);
    ASSERT_EQ(pushed.intervals.size(), clean.intervals.size());
    double shortSum = 0, longSum = 0;
    std::size_t shortCount = 0, longCount = 0;
    for (std::size_t i = 1; i < clean.intervals.size(); ++i) {
        const double cells = pushed.intervals[i] / mfmCellTicks;
        if (clean.intervals[i] == 80) {
            shortSum += cells;
            ++shortCount;
        } else if (clean.intervals[i] == 160) {
            longSum += cells;
            ++longCount;
        }
    }
    EXPECT_GT(shortSum / static_cast<double>(shortCount), 2.02);
    EXPECT_LT(longSum / static_cast<double>(longCount), 3.98);
}

TEST(FluxEncoder, dropoutsAndASlipChangeOnlyTheirRevolutionsFlux) {
    FluxNoise jittered;
    jittered.jitter = 0.05;
    FluxNoise dropping = jittered;
    dropping.dropouts = 3;
    dropping.dropoutCells = 40;
    FluxNoise slipping = jittered;
    slipping.slipRevolution = 1;
    const FluxTrackCapture plain = mfmCapture(jittered, 3);
    const FluxTrackCapture dropped = mfmCapture(dropping, 3);
    const FluxTrackCapture slipped = mfmCapture(slipping, 3);

    // Each dropout is an interval of 40 cells or more, where no run of the recording is.
    std::size_t long40 = 0;
    for (std::size_t i = 1; i < dropped.intervals.size(); ++i) long40 += dropped.intervals[i] >= 39 * mfmCellTicks ? 1 : 0;
    EXPECT_GE(long40, 3u * 3u - 1u);  // two dropouts may fall on one stretch
    EXPECT_LT(dropped.intervals.size(), plain.intervals.size());
    // The transitions' own jitter is drawn as it was: the flux before the first dropout is the same.
    const auto firstDropout = std::find_if(dropped.intervals.begin() + 1, dropped.intervals.end(),
                                           [](std::uint32_t interval) { return interval >= 39 * mfmCellTicks; });
    const auto before = firstDropout - dropped.intervals.begin();
    ASSERT_GT(before, 100);
    EXPECT_TRUE(std::equal(dropped.intervals.begin(), firstDropout, plain.intervals.begin()));
    EXPECT_NE(dropped.intervals[static_cast<std::size_t>(before)], plain.intervals[static_cast<std::size_t>(before)]);

    // The slip makes its revolution a cell longer, and leaves every
    // interval of the first revolution as it was.
    auto revolutionTicks = [](const FluxTrackCapture& capture, std::size_t revolution) {
        std::uint64_t ticks = 0;
        for (std::size_t i = capture.indexAt[revolution]; i < capture.indexAt[revolution + 1]; ++i)
            ticks += capture.intervals[i];
        return static_cast<double>(ticks);
    };
    EXPECT_NEAR(revolutionTicks(slipped, 1) - revolutionTicks(plain, 1), mfmCellTicks, 2.0);
    EXPECT_NEAR(revolutionTicks(slipped, 2) - revolutionTicks(plain, 2), 0.0, 2.0);
    EXPECT_TRUE(std::equal(slipped.intervals.begin(), slipped.intervals.begin() + static_cast<std::ptrdiff_t>(slipped.indexAt[1]),
                           plain.intervals.begin()));
}

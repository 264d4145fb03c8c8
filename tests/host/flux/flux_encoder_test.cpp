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

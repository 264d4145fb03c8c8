#include "host/flux/clock_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The cells a controller writes for bytes after a mark whose last data
// bit is previousBit.
CellStream written(const std::vector<std::uint8_t>& bytes, Recording recording, bool previousBit) {
    CellStream cells;
    bool before = previousBit;
    for (const std::uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) {
            const bool data = (byte >> bit & 1) != 0;
            cells.push(recording == Recording::Fm || (!before && !data));
            cells.push(data);
            before = data;
        }
    return cells;
}

// The same cells with the cell at changed.
CellStream flipped(CellStream cells, std::size_t at) {
    cells.words[at / 64] ^= std::uint64_t{1} << (63 - at % 64);
    return cells;
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

}  // namespace

TEST(ClockRule, cellsWrittenByTheRulesKeepItWhateverTheBytes) {
    const std::vector<std::uint8_t> bytes = randomBytes(258);
    for (const Recording recording : {Recording::Fm, Recording::Mfm})
        for (const bool previousBit : {false, true}) {
            const CellStream cells = written(bytes, recording, previousBit);
            const ClockRuleBreaks breaks = clockRuleBreaks(cells, 0, bytes.size(), recording, previousBit);
            EXPECT_EQ(breaks.count, 0u);
            EXPECT_TRUE(breaks.bits.empty());
            EXPECT_FALSE(breaks.inByte(0));
        }
}

TEST(ClockRule, aTransitionOutOfItsCellBreaksTheRuleBesideTheBitItSpoils) {
    struct Case {
        const char* what;
        Recording recording;
        std::vector<std::uint8_t> bytes;
        std::size_t cell;  // the transition moved from cell to cell + 1
        std::size_t bit;   // the data bit spoiled, after the clock that breaks
    };
    for (const Case& c : {
             // FM: the clock before bit 10 moves into its empty data cell.
             Case{"FM clock into data", Recording::Fm, {0xFF, 0x00, 0xFF}, 2 * 10, 10},
             // MFM 0x80: the data 1 of bit 8 moves into the clock cell after
             // it; bit 8, read 0, lacks the clock before it.
             Case{"MFM data into clock", Recording::Mfm, {0x00, 0x80, 0x00}, 2 * 8 + 1, 8},
         }) {
        SCOPED_TRACE(c.what);
        CellStream cells = written(c.bytes, c.recording, false);
        ASSERT_TRUE(cells.cellAt(c.cell));
        ASSERT_FALSE(cells.cellAt(c.cell + 1));
        cells = flipped(flipped(cells, c.cell), c.cell + 1);
        const ClockRuleBreaks breaks = clockRuleBreaks(cells, 0, c.bytes.size(), c.recording, false);
        EXPECT_GE(breaks.count, 1u);
        ASSERT_FALSE(breaks.bits.empty());
        EXPECT_EQ(breaks.bits.front(), c.bit);
        EXPECT_TRUE(breaks.inByte(c.bit / 8));
        EXPECT_FALSE(breaks.inByte(c.bit / 8 + 1));
    }
}

TEST(ClockRule, theMarksLastBitDecidesTheFieldsFirstClock) {
    // 0x00 after a mark ending in 1 (FB) has no clock before its first bit;
    // after one ending in 0 (F8) it has.
    const CellStream afterOne = written({0x00}, Recording::Mfm, true);
    EXPECT_EQ(clockRuleBreaks(afterOne, 0, 1, Recording::Mfm, true).count, 0u);
    EXPECT_EQ(clockRuleBreaks(afterOne, 0, 1, Recording::Mfm, false).count, 1u);
    EXPECT_EQ(clockRuleBreaks(afterOne, 0, 1, Recording::Mfm, false).bits, std::vector<std::size_t>{0});
}

/*
 * Checks the ways of reading a stream of clock and data cells against each other. Reads of many
 * bytes must agree with reads of one byte at each start, also where they run past the last cell.
 * The single reads are in turn held to a pattern written out by hand, pushed cell by cell.
 */
#include "host/flux/cell_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// A stream of random cells whose last ones fall partway into its last word.
CellStream randomCells(std::size_t words, std::size_t cellCount) {
    CellStream cells;
    std::mt19937_64 random(7);
    cells.words.resize(words);
    for (std::uint64_t& word : cells.words) word = random();
    cells.cellCount = cellCount;
    // The cells past the last are 0, as the clock leaves them.
    const std::size_t last = cellCount / 64;
    // Cells fill a word from its top bit down. 728 cells leave 24 in word 11, so the mask is
    // shifted by 40 and keeps the top 24 bits. A count divisible by 64 needs its own branch, as a
    // shift by 64 is undefined.
    if (last < words) cells.words[last] &= cellCount % 64 == 0 ? 0 : ~std::uint64_t{0} << (64 - cellCount % 64);
    for (std::size_t word = last + 1; word < words; ++word) cells.words[word] = 0;
    return cells;
}

TEST(CellStream, bytesAtReadsEachByteAsByteAtDoesUpToAndPastTheEnd) {
    const CellStream cells = randomCells(12, 12 * 64 - 40);
    for (std::size_t at = 0; at < cells.cellCount + 40; ++at) {
        for (const std::size_t count : {1u, 3u, 4u, 7u, 9u, 40u}) {
            // Filled with 0xEE so that a byte the read leaves untouched, past the end above all,
            // does not pass for a 0.
            std::vector<std::uint8_t> bytes(count, 0xEE);
            cells.bytesAt(at, bytes);
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(bytes[k], cells.byteAt(at + 16 * k)) << "from cell " << at << ", byte " << k << " of " << count;
        }
    }
}

}  // namespace

TEST(CellStream, bytesAndClocksAtReadTheDataAndClockCellsAsByteAtAndClockAtDo) {
    const CellStream cells = randomCells(12, 12 * 64 - 40);
    // Steps of 3 share no factor with 64, so the starts still fall on each of the 64 places within
    // a word.
    for (std::size_t at = 0; at < cells.cellCount + 40; at += 3) {
        for (const std::size_t count : {1u, 4u, 9u, 40u}) {
            std::vector<std::uint8_t> data(count, 0xEE), clocks(count, 0xEE);
            cells.bytesAndClocksAt(at, data, clocks);
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_EQ(data[k], cells.byteAt(at + 16 * k)) << "from cell " << at << ", byte " << k;
                ASSERT_EQ(clocks[k], cells.clockAt(at + 16 * k)) << "from cell " << at << ", byte " << k;
            }
        }
    }
}

TEST(CellStream, cellsPushedReadBackOneByOneAndAsBytes) {
    CellStream cells;
    // A0 with its MFM clocks: 0100 0100 1010 1010 (clock, data, ...).
    const std::uint16_t written = 0x44AA;
    for (int bit = 15; bit >= 0; --bit) cells.push((written >> bit & 1) != 0);
    EXPECT_EQ(cells.cellCount, 16u);
    for (std::size_t at = 0; at < 16; ++at) EXPECT_EQ(cells.cellAt(at), (written >> (15 - at) & 1) != 0) << at;
    EXPECT_EQ(cells.cellsAt(0), written);
    // The pairs 01 00 01 00 10 10 10 10 hold the clock first: the second cells give 1010 0000, the
    // first ones 0000 1111.
    EXPECT_EQ(cells.byteAt(0), 0xA0);
    EXPECT_EQ(cells.clockAt(0), 0x0F);
    EXPECT_FALSE(cells.cellAt(16));
}

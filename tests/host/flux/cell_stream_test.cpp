#include "host/flux/clock_recovery.h"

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
    if (last < words) cells.words[last] &= cellCount % 64 == 0 ? 0 : ~std::uint64_t{0} << (64 - cellCount % 64);
    for (std::size_t word = last + 1; word < words; ++word) cells.words[word] = 0;
    return cells;
}

TEST(CellStream, bytesAtReadsEachByteAsByteAtDoesUpToAndPastTheEnd) {
    const CellStream cells = randomCells(12, 12 * 64 - 40);
    for (std::size_t at = 0; at < cells.cellCount + 40; ++at) {
        for (const std::size_t count : {1u, 3u, 4u, 7u, 9u, 40u}) {
            std::vector<std::uint8_t> bytes(count, 0xEE);
            cells.bytesAt(at, bytes);
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(bytes[k], cells.byteAt(at + 16 * k)) << "from cell " << at << ", byte " << k << " of " << count;
        }
    }
}

}  // namespace

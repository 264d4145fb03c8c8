#include "host/flux/crc_repair.h"

#include "host/flux/floppy_crc.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The fields a floppy controller checks, with their two CRC bytes: the ID
// (C H R N), the FM and MFM data fields of the N5200, and a larger sector.
constexpr std::size_t fieldLengths[] = {4 + 2, 128 + 2, 256 + 2, 1024 + 2};

// Random bytes behind a data mark, followed by the CRC that fits them.
std::vector<std::uint8_t> fieldRightOf(std::size_t length, std::uint16_t afterMark) {
    std::mt19937 random(static_cast<std::uint32_t>(length));
    std::vector<std::uint8_t> field(length);
    for (std::size_t at = 0; at + 2 < length; ++at) field[at] = static_cast<std::uint8_t>(random());
    const std::uint16_t crc = floppyCrc(std::span(field).first(length - 2), afterMark);
    field[length - 2] = static_cast<std::uint8_t>(crc >> 8);
    field[length - 1] = static_cast<std::uint8_t>(crc);
    return field;
}

// The syndrome a single wrong bit leaves, by its place, for a field of that many bytes.
std::vector<std::uint16_t> singleBitSyndromes(std::size_t length) {
    std::vector<std::uint8_t> zeros(length, 0);
    std::vector<std::uint16_t> syndromes;
    for (std::size_t bit = 0; bit < length * 8; ++bit) {
        zeros[bit / 8] = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        syndromes.push_back(floppyCrc(zeros, 0x0000));
        zeros[bit / 8] = 0;
    }
    return syndromes;
}

}  // namespace

TEST(CrcRepair, namesEveryBitOfEveryFieldLengthUsedFromTheSyndromeAlone) {
    const std::uint16_t afterMark = crcAfterMark(Recording::Mfm, floppyMark::data);
    for (const std::size_t length : fieldLengths) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> field = fieldRightOf(length, afterMark);
        ASSERT_EQ(floppyCrc(field, afterMark), 0);
        EXPECT_EQ(singleBitInError(0, length * 8), std::nullopt);
        for (std::size_t bit = 0; bit < length * 8; ++bit) {
            field[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            ASSERT_EQ(singleBitInError(floppyCrc(field, afterMark), length * 8), bit);
            field[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
    }
}

// Checked over every place, not sampled: at these lengths the syndrome of
// one bit is its own, and no two bits wrong leave that of one or none, so
// a repair never turns two wrong bits into three.
TEST(CrcRepair, noTwoBitsWrongLeaveTheSyndromeOfOneOrOfNone) {
    for (const std::size_t length : {fieldLengths[0], fieldLengths[1], fieldLengths[2]}) {
        SCOPED_TRACE(length);
        const std::vector<std::uint16_t> singles = singleBitSyndromes(length);
        std::bitset<65536> seen;
        for (const std::uint16_t syndrome : singles) {
            ASSERT_NE(syndrome, 0);
            ASSERT_FALSE(seen[syndrome]) << "two bits with one syndrome";
            seen[syndrome] = true;
        }
        for (std::size_t first = 0; first < singles.size(); ++first)
            for (std::size_t second = first + 1; second < singles.size(); ++second) {
                const auto both = static_cast<std::uint16_t>(singles[first] ^ singles[second]);
                ASSERT_NE(both, 0) << first << ", " << second;
                ASSERT_FALSE(seen[both]) << first << ", " << second;
            }
    }
}

TEST(CrcRepair, namesNoBitWhereTheSyndromeCannotTellThemApart) {
    // Past the CRC's period, two places share each syndrome.
    const std::uint16_t syndrome = singleBitSyndromes(4)[5];
    EXPECT_EQ(singleBitInError(syndrome, 4 * 8), 5u);
    EXPECT_EQ(singleBitInError(syndrome, longestRepairableBits + 1), std::nullopt);
    EXPECT_EQ(singleBitInError(syndrome, 0), std::nullopt);
    // A syndrome no single bit of a short field leaves.
    const std::vector<std::uint16_t> singles = singleBitSyndromes(6);
    std::uint16_t other = 1;
    while (std::find(singles.begin(), singles.end(), other) != singles.end()) ++other;
    EXPECT_EQ(singleBitInError(other, 6 * 8), std::nullopt);
}

/*
 * Checks the code conversions behind the sector views: first the byte tables, jisToSjis and
 * n52LeadToJisRow alone, then buildViews on whole sectors. Where a test chooses bytes in the code
 * of n52View, they go through jis8ToEbcdik into sectorBuffer and buildViews brings them back, so a
 * fault in the tables can show in those tests too. The last test compares buildViews with a plain
 * second implementation, referenceViews.
 */
#include <gtest/gtest.h>

#include "view/build_views.h"
#include "view/code_tables.h"

TEST(CodeTables, areInversePermutationsOfEachOther) {
    bool seen[256] = {};
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(jis8ToEbcdik[ebcdikToJis8[byte]], byte) << "byte " << b;
        EXPECT_EQ(ebcdikToJis8[jis8ToEbcdik[byte]], byte) << "byte " << b;
        EXPECT_FALSE(seen[ebcdikToJis8[byte]]) << "JIS8 value used twice: " << int(ebcdikToJis8[byte]);
        seen[ebcdikToJis8[byte]] = true;
    }
}

TEST(CodeTables, mapTheLettersDigitsKatakanaAndControlsOfEbcdik) {
    struct Entry { std::uint8_t ebcdik, jis8; };
    const Entry entries[] = {
        {0x40, 0x20}, {0xC1, 0x41}, {0xC9, 0x49}, {0xD1, 0x4A}, {0xE2, 0x53}, {0xE9, 0x5A}, {0xF0, 0x30},
        {0xF9, 0x39}, {0x41, 0xA1}, {0x81, 0xB1}, {0xBF, 0xDF}, {0x57, 0x61}, {0xB0, 0x7A}, {0x15, 0x0A},
        {0x25, 0x85}, {0x05, 0x09}, {0x16, 0x08}, {0x27, 0x1B}, {0x07, 0x7F}, {0xB1, 0xA0}, {0xE1, 0x9F},
        {0xB2, 0xE0}, {0xFF, 0xFF}, {0x00, 0x00}, {0x4B, 0x2E}, {0x5B, 0x5C},
    };
    for (const Entry& e : entries) EXPECT_EQ(ebcdikToJis8[e.ebcdik], e.jis8) << "EBCDIK " << std::hex << int(e.ebcdik);
}

TEST(JisToSjis, convertsByTheStandardRule) {
    // Two JIS rows share a Shift-JIS first byte. An odd row's cell gets 0x1F added, so 0x21 gives
    // 0x40, and one more from 0x60 on to step over 0x7F; an even row's cell gets 0x7E, so 0x21
    // gives 0x9F.
    EXPECT_EQ(jisToSjis(0x2121), 0x8140);
    EXPECT_EQ(jisToSjis(0x3021), 0x889F);
    EXPECT_EQ(jisToSjis(0x2160), 0x8180);  // odd row, trail past 0x7E skips it
    EXPECT_EQ(jisToSjis(0x2221), 0x819F);  // even row
    EXPECT_EQ(jisToSjis(0x5E7E), 0x9FFC);
    // Row 0x5F is the first behind the gap: the first byte jumps from 0x9F to 0xE0, leaving out
    // the single-byte katakana.
    EXPECT_EQ(jisToSjis(0x5F21), 0xE040);
    EXPECT_EQ(jisToSjis(0x7E7E), 0xEFFC);
}

TEST(N52LeadToJisRow, givesEachRowFromExactlyOneFirstByte) {
    int rowsSeen[256] = {};
    for (int b = 0; b < 256; ++b) {
        if (!isN52KanjiLead(static_cast<std::uint8_t>(b))) continue;
        const int row = n52LeadToJisRow(static_cast<std::uint16_t>(b));
        // Fatal checks, since row then serves as the index into rowsSeen.
        ASSERT_GE(row, 0x21);
        ASSERT_LE(row, 0x7E);
        ++rowsSeen[row];
    }
    for (int row = 0x21; row <= 0x7E; ++row) EXPECT_EQ(rowsSeen[row], 1) << "row " << std::hex << row;
    EXPECT_EQ(n52LeadToJisRow(0x7E), 0x3E);
}

namespace {

// Puts JIS8 bytes into n52View's place by writing their EBCDIK originals.
SectorViews viewsOf(std::initializer_list<std::uint8_t> jis8, std::size_t at = 0) {
    // Places outside the list keep what a new SectorViews holds; the zero-sector test needs that
    // to be zero.
    SectorViews views;
    std::size_t i = at;
    for (std::uint8_t b : jis8) views.sectorBuffer[i++] = jis8ToEbcdik[b];
    buildViews(views);
    return views;
}

struct PairCase {
    const char* name;
    std::vector<std::uint8_t> n52;
    std::vector<std::uint8_t> jis;
    std::vector<std::uint8_t> sjis;
};

class KanjiPairs : public ::testing::TestWithParam<PairCase> {};

}  // namespace

TEST_P(KanjiPairs, areFoundGreedilyFromTheLeft) {
    const PairCase& c = GetParam();
    SectorViews views;
    for (std::size_t i = 0; i < c.n52.size(); ++i) views.sectorBuffer[i] = jis8ToEbcdik[c.n52[i]];
    buildViews(views);
    for (std::size_t i = 0; i < c.n52.size(); ++i) {
        EXPECT_EQ(views.n52View[i], c.n52[i]) << "n52View[" << i << "]";
        EXPECT_EQ(views.jisView[i], c.jis[i]) << "jisView[" << i << "]";
        EXPECT_EQ(views.sjisView[i], c.sjis[i]) << "sjisView[" << i << "]";
    }
}

// In secondOutsideThenPair the first two 0x80 stay single, because the byte after each is 0x80,
// above 0x7E; the third has 0x21 behind it and opens row 0x3F. In secondOfPairNotRetried 0x60 0x60
// is used up as a pair, so 0x21 stays alone. The names become part of the test names, so they must
// be unique and free of blanks and dashes.
INSTANTIATE_TEST_SUITE_P(Cases, KanjiPairs, ::testing::Values(
    PairCase{"space", {0x60, 0x21}, {0x21, 0x21}, {0x81, 0x40}},
    PairCase{"secondByte60", {0x60, 0x60}, {0x21, 0x60}, {0x81, 0x80}},
    PairCase{"noPair7D", {0x7D, 0x21}, {0x7D, 0x21}, {0x7D, 0x21}},
    PairCase{"noPair7F", {0x7F, 0x21}, {0x7F, 0x21}, {0x7F, 0x21}},
    PairCase{"row3E", {0x7E, 0x21}, {0x3E, 0x21}, {0x8F, 0x9F}},
    PairCase{"lastOfCodeSpace", {0xFF, 0x7E}, {0x7E, 0x7E}, {0xEF, 0xFC}},
    PairCase{"secondOutsideThenPair", {0x80, 0x80, 0x80, 0x21}, {0x80, 0x80, 0x3F, 0x21}, {0x80, 0x80, 0x90, 0x40}},
    PairCase{"second20", {0x60, 0x20}, {0x60, 0x20}, {0x60, 0x20}},
    PairCase{"katakanaNeverOpens", {0xB1, 0x21}, {0xB1, 0x21}, {0xB1, 0x21}},
    PairCase{"secondOfPairNotRetried", {0x60, 0x60, 0x21}, {0x21, 0x60, 0x21}, {0x81, 0x80, 0x21}},
    PairCase{"oddPosition", {0x41, 0x70, 0x30}, {0x41, 0x31, 0x30}, {0x41, 0x89, 0x4F}}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST(BuildViews, leavesAFirstByteInTheLastPlaceSingle) {
    SectorViews views = viewsOf({0x60}, 255);
    EXPECT_EQ(views.jisView[255], 0x60);
    EXPECT_EQ(views.sjisView[255], 0x60);
    // The view runs on past the 256 sector bytes, and the bytes there must stay 0 even when the
    // last place holds a first byte.
    EXPECT_EQ(views.jisView[256], 0x00);
    EXPECT_EQ(views.jisView[257], 0x00);
}

TEST(BuildViews, zeroSectorStaysZeroAndRoundTripsEveryByte) {
    SectorViews zero = viewsOf({});
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(zero.n52View[i] | zero.jisView[i] | zero.sjisView[i], 0);
    }
    SectorViews all;
    for (std::size_t i = 0; i < 256; ++i) all.sectorBuffer[i] = static_cast<std::uint8_t>(i);
    buildViews(all);
    // Pairing leaves n52View unchanged, so each of its bytes maps back to the sector byte it came
    // from.
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(jis8ToEbcdik[all.n52View[i]], i);
}

namespace {

// The pair rule as the operator's manual gives it, one byte at a time: a
// first byte followed by a byte 0x21-0x7E makes a pair, taken from the left;
// the second byte of a pair is never tried as a first byte.
SectorViews referenceViews(const SectorBytes& sector) {
    SectorViews views;
    views.sectorBuffer = sector;
    for (std::size_t i = 0; i < 256; ++i) views.n52View[i] = ebcdikToJis8[sector[i]];
    // Both start as copies, so single bytes need no step of their own, and in jisView a pair's
    // second byte is already right.
    views.jisView = views.n52View;
    views.sjisView = views.n52View;
    for (std::size_t i = 0; i + 1 < 256; ++i) {
        const std::uint8_t lead = views.n52View[i];
        const std::uint8_t cell = views.n52View[i + 1];
        if (!isN52KanjiLead(lead) || cell < 0x21 || cell > 0x7E) continue;
        // For 0x70 0x30 the row is 0x31, JIS 0x3130 becomes Shift-JIS 0x894F, and its two halves
        // go to places i and i + 1.
        const std::uint16_t row = n52LeadToJisRow(lead);
        const std::uint16_t sjis = jisToSjis(static_cast<std::uint16_t>(row << 8 | cell));
        views.jisView[i] = static_cast<std::uint8_t>(row);
        views.sjisView[i] = static_cast<std::uint8_t>(sjis >> 8);
        views.sjisView[i + 1] = static_cast<std::uint8_t>(sjis);
        // Together with the loop's own step this passes over the second byte of the pair.
        ++i;
    }
    return views;
}

}  // namespace

// Random sectors, and sectors made only of bytes that both open and close a
// pair (long runs where every other byte must pair), against the plain rule.
TEST(BuildViews, agreesWithThePlainPairRuleOnRandomSectors) {
    // A fixed seed gives the same sectors on each run, so a reported round can be repeated.
    std::uint32_t seed = 12345;
    // Steps the seed, then the comma hands back its top eight bits, 0-255.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 24; };
    for (int round = 0; round < 3000; ++round) {
        SectorBytes sector{};
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t r = next();
            // From round 1000 on, mostly bytes 0x60-0x7C, which are first bytes and cells alike.
            const std::uint8_t jis8 = round < 1000 || r < 24 ? static_cast<std::uint8_t>(next())
                                                             : static_cast<std::uint8_t>(0x60 + r % 0x1D);
            // Early rounds store r itself as the disk byte; later ones choose a byte in n52View's
            // code and translate it back.
            sector[i] = round < 1000 ? static_cast<std::uint8_t>(r) : jis8ToEbcdik[jis8];
        }
        SectorViews views;
        views.sectorBuffer = sector;
        buildViews(views);
        const SectorViews expected = referenceViews(sector);
        ASSERT_EQ(views.n52View, expected.n52View) << "round " << round;
        ASSERT_EQ(views.jisView, expected.jisView) << "round " << round;
        ASSERT_EQ(views.sjisView, expected.sjisView) << "round " << round;
    }
}

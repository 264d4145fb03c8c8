#include "host/flux/sector_merge.h"

#include "host/flux/crc_repair.h"
#include "host/flux/floppy_crc.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr Recording mfm = Recording::Mfm;

std::uint16_t syndromeOf(const std::vector<std::uint8_t>& bytes, bool deleted = false) {
    return floppyCrc(bytes, crcAfterMark(mfm, deleted ? floppyMark::deletedData : floppyMark::data));
}

// The data of a sector and the CRC recorded after it.
std::vector<std::uint8_t> field(std::uint32_t seed, bool deleted = false) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(256);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const std::uint16_t crc = floppyCrc(bytes, crcAfterMark(mfm, deleted ? floppyMark::deletedData : floppyMark::data));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    bytes.push_back(static_cast<std::uint8_t>(crc));
    return bytes;
}

const std::vector<std::uint8_t> truth = field(1);

std::vector<std::uint8_t> dataOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end() - 2};
}

// A reading of bytes, its CRC judged as the decoder judges it; the clock
// rule broken beside the bits given.
FieldReading reading(std::vector<std::uint8_t> bytes, std::vector<std::size_t> brokenBits = {}, bool idGood = true,
                     bool deleted = false) {
    FieldReading made;
    made.idGood = idGood;
    made.deleted = deleted;
    made.crcGood = syndromeOf(bytes, deleted) == 0;
    made.bytes = std::move(bytes);
    for (const std::size_t bit : brokenBits) {
        ++made.breaks.count;
        made.breaks.bits.push_back(bit);
        if (made.breaks.bytes.empty()) made.breaks.bytes.assign(made.bytes.size(), false);
        made.breaks.bytes[bit / 8] = true;
    }
    return made;
}

// The bytes with whole bytes read wrong at the places given.
std::vector<std::uint8_t> misread(std::vector<std::uint8_t> bytes, std::vector<std::size_t> at) {
    for (const std::size_t place : at) bytes[place] ^= 0x5A;
    return bytes;
}

std::vector<std::uint8_t> bitFlipped(std::vector<std::uint8_t> bytes, std::size_t bit) {
    bytes[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    return bytes;
}

// A reading that slipped a bit at byte 0x49 and passed its CRC by chance:
// every byte from there on read a bit late, and the CRC bytes as they fit.
std::vector<std::uint8_t> slippedButPassing() {
    std::vector<std::uint8_t> bytes = dataOf(truth);
    for (std::size_t at = bytes.size() - 1; at > 0x49; --at)
        bytes[at] = static_cast<std::uint8_t>(bytes[at] >> 1 | bytes[at - 1] << 7);
    bytes[0x49] >>= 1;
    const std::uint16_t crc = floppyCrc(bytes, crcAfterMark(mfm, floppyMark::data));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    bytes.push_back(static_cast<std::uint8_t>(crc));
    return bytes;
}

MergedReadings merged(const std::vector<FieldReading>& revolutions, const std::vector<FieldReading>& combined = {}) {
    return mergeReadings(revolutions, combined, mfm);
}

}  // namespace

TEST(SectorMerge, goodReadingsThatAgreeAreTakenAndCountedGood) {
    const MergedReadings all = merged({reading(truth), reading(truth), reading(truth)});
    EXPECT_EQ(all.verdict.status, biosResult::ok);
    EXPECT_EQ(all.verdict.decision, SectorDecision::copyReadRight);
    EXPECT_EQ(all.verdict.goodCopies, 3u);
    EXPECT_EQ(all.data, dataOf(truth));
    EXPECT_FALSE(all.verdict.goodCopiesDisagree);
    EXPECT_FALSE(all.verdict.contradicted);

    // One good among copies each misread at a byte of its own.
    const MergedReadings one = merged({reading(misread(truth, {3})), reading(truth), reading(misread(truth, {90}))});
    EXPECT_EQ(one.verdict.status, biosResult::ok);
    EXPECT_EQ(one.verdict.decision, SectorDecision::copyReadRight);
    EXPECT_EQ(one.verdict.goodCopies, 1u);
    EXPECT_EQ(one.data, dataOf(truth));

    // The mark is the good reading's.
    const std::vector<std::uint8_t> deleted = field(1, true);
    const MergedReadings marked = merged({reading(deleted, {}, true, true)});
    EXPECT_EQ(marked.verdict.status, biosResult::ok);
    EXPECT_TRUE(marked.verdict.deleted);
}

TEST(SectorMerge, aGoodFieldBehindAnIdReadWrongIsTakenWhereTheOthersPlaceIt) {
    const MergedReadings behind =
        merged({reading(misread(truth, {5})), reading(truth, {}, false), reading(misread(truth, {77}))});
    EXPECT_EQ(behind.verdict.status, biosResult::ok);
    EXPECT_EQ(behind.verdict.decision, SectorDecision::behindBadId);
    EXPECT_EQ(behind.verdict.goodCopies, 0u);
    EXPECT_EQ(behind.data, dataOf(truth));
}

// A copy whose clock slipped a bit at byte 0x49 passed its CRC by chance,
// while the other two revolutions agree with each other and not with it.
TEST(SectorMerge, aCopyThatPassedItsCrcByChanceIsNotShownGoodAgainstRevolutionsThatAgree) {
    const std::vector<std::uint8_t> slipped = slippedButPassing();
    ASSERT_EQ(syndromeOf(slipped), 0);
    ASSERT_NE(dataOf(slipped), dataOf(truth));
    // The other two each misread a bit of their own.
    const MergedReadings mended =
        merged({reading(slipped), reading(bitFlipped(truth, 300)), reading(bitFlipped(truth, 1700))});
    EXPECT_TRUE(mended.verdict.contradicted);
    EXPECT_NE(mended.data, dataOf(slipped));
    EXPECT_EQ(mended.verdict.status, biosResult::ok);
    EXPECT_EQ(mended.verdict.decision, SectorDecision::repaired);
    EXPECT_EQ(mended.data, dataOf(truth));

    // Each misread a byte of its own: nothing passes, nothing is shown good,
    // and the bytes kept are what most revolutions read.
    const MergedReadings lost = merged({reading(slipped), reading(misread(truth, {20})), reading(misread(truth, {200}))});
    EXPECT_TRUE(lost.verdict.contradicted);
    EXPECT_EQ(lost.verdict.status, biosResult::dataCrcError);
    std::vector<std::uint8_t> most = dataOf(truth);
    most[200] = slipped[200];  // where the other two disagree, the first read wins
    EXPECT_EQ(lost.data, most);

    // Misread only before the slip, what the other two agree on against it
    // makes a field that passes its CRC: good copies that disagree, decided
    // by the revolutions that side with one.
    const MergedReadings sided = merged({reading(slipped), reading(misread(truth, {10})), reading(misread(truth, {20}))});
    EXPECT_EQ(sided.verdict.status, biosResult::ok);
    EXPECT_TRUE(sided.verdict.goodCopiesDisagree);
    EXPECT_EQ(sided.data, dataOf(truth));
}

TEST(SectorMerge, goodCopiesThatDisagreeAreFlaggedAndTakenOnlyWhereTheRevolutionsSideWithOne) {
    const std::vector<std::uint8_t> other = field(2);
    const MergedReadings tie = merged({reading(truth), reading(other)});
    EXPECT_TRUE(tie.verdict.goodCopiesDisagree);
    EXPECT_EQ(tie.verdict.status, biosResult::dataCrcError);
    EXPECT_EQ(tie.data, dataOf(truth));

    const MergedReadings sided = merged({reading(truth), reading(other), reading(misread(other, {4}))});
    EXPECT_TRUE(sided.verdict.goodCopiesDisagree);
    EXPECT_EQ(sided.verdict.status, biosResult::ok);
    EXPECT_EQ(sided.data, dataOf(other));
}

TEST(SectorMerge, aMisreadTwoRevolutionsShareDoesNotOverruleAGoodCopy) {
    // Two revolutions misread byte 100 alike; what they agree on fails the CRC.
    const std::vector<std::uint8_t> shared = misread(truth, {100});
    const MergedReadings kept = merged({reading(truth), reading(shared), reading(misread(shared, {180}))});
    EXPECT_EQ(kept.verdict.status, biosResult::ok);
    EXPECT_EQ(kept.verdict.decision, SectorDecision::copyReadRight);
    EXPECT_FALSE(kept.verdict.contradicted);
    EXPECT_EQ(kept.data, dataOf(truth));
}

TEST(SectorMerge, oneBitIsPutRightWhereTheClockRuleOrTheRevolutionsDoubtIt) {
    struct Case {
        const char* what;
        std::vector<FieldReading> revolutions;
        std::optional<RepairedBit> repaired;
    };
    const std::vector<std::uint8_t> dataBit = bitFlipped(truth, 1000);
    const std::vector<std::uint8_t> crcBit = bitFlipped(truth, 256 * 8 + 3);
    for (const Case& c : {
             Case{"a broken clock beside it", {reading(dataBit, {1000})}, RepairedBit{125, 7}},
             Case{"a broken clock beside a CRC bit", {reading(crcBit, {256 * 8 + 4})}, RepairedBit{256, 4}},
             Case{"revolutions that read it otherwise", {reading(dataBit), reading(bitFlipped(truth, 40))}, RepairedBit{125, 7}},
             Case{"nothing casting doubt on it", {reading(dataBit)}, std::nullopt},
             Case{"clocks broken elsewhere too", {reading(dataBit, {1000, 1500})}, std::nullopt},
         }) {
        SCOPED_TRACE(c.what);
        const MergedReadings result = merged(c.revolutions);
        EXPECT_EQ(result.verdict.repaired.has_value(), c.repaired.has_value());
        if (!c.repaired) {
            EXPECT_EQ(result.verdict.status, biosResult::dataCrcError);
            continue;
        }
        EXPECT_EQ(result.verdict.status, biosResult::ok);
        EXPECT_EQ(result.verdict.decision, SectorDecision::repaired);
        EXPECT_EQ(result.verdict.repaired->byte, c.repaired->byte);
        EXPECT_EQ(result.verdict.repaired->bit, c.repaired->bit);
        EXPECT_EQ(result.data, dataOf(truth));
    }
}

TEST(SectorMerge, aRepairTheRevolutionsSayOtherwiseOfIsNotMade) {
    // Three bits wrong whose syndrome is that of a fourth: putting that one
    // "right" gives a field that passes its CRC with four bits wrong.
    const std::vector<std::uint8_t> zeros(258, 0);
    auto syndromeAt = [&](std::size_t bit) { return floppyCrc(bitFlipped(zeros, bit), 0); };
    std::size_t fourth = 0, third = 0;
    for (third = 1200; third < 2064 && fourth == 0; ++third) {
        const auto three = static_cast<std::uint16_t>(syndromeAt(100) ^ syndromeAt(600) ^ syndromeAt(third));
        if (const std::optional<std::size_t> bit = singleBitInError(three, 258 * 8)) fourth = *bit;
    }
    ASSERT_NE(fourth, 0u);
    --third;
    const std::vector<std::uint8_t> threeWrong = bitFlipped(bitFlipped(bitFlipped(truth, 100), 600), third);
    const MergedReadings result = merged({reading(threeWrong, {fourth}), reading(misread(truth, {30, 31})),
                                          reading(misread(truth, {220, 221}))});
    EXPECT_NE(result.data, dataOf(bitFlipped(threeWrong, fourth)));
    EXPECT_FALSE(result.verdict.repaired);
    EXPECT_EQ(result.verdict.status, biosResult::dataCrcError);
}

TEST(SectorMerge, theRevolutionsCombinedAreTriedFirstAndTheReadingsTriedAreBounded) {
    const FieldReading wrong = reading(misread(truth, {9}));
    FieldReading together = reading(truth);
    together.source = FieldReading::Source::combined;
    const MergedReadings combined = merged({wrong, reading(misread(truth, {80})), wrong}, {together});
    EXPECT_EQ(combined.verdict.status, biosResult::ok);
    EXPECT_EQ(combined.verdict.decision, SectorDecision::combined);
    EXPECT_EQ(combined.verdict.goodCopies, 0u);

    // A good copy past the readings tried is not taken alone.
    std::vector<FieldReading> many;
    for (std::size_t k = 0; k < mostReadingsTried; ++k) many.push_back(reading(misread(truth, {k, k + 100})));
    many.push_back(reading(truth));
    EXPECT_EQ(merged(many).verdict.status, biosResult::dataCrcError);
    many.pop_back();
    many.insert(many.begin(), reading(truth));
    EXPECT_EQ(merged(many).verdict.status, biosResult::ok);
}

/*
 * Checks how several readings of one sector are merged into a status, a deleted flag and one set
 * of data. Helpers make a good copy and then damage it: wrong bytes, no data field, or a bad ID.
 * The tests follow the order of preference: a copy good in both ID and data, then a majority vote
 * confirmed by the recorded CRC, then a fault status with the best candidate data.
 */
#include "host/flux/sector_copies.h"

#include "host/flux/floppy_crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The step of 7 is odd, so 256 bytes hold each value once and neighbouring bytes differ; sums past
// 255 wrap.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
}

// A copy read right: its CRC recorded as the controller wrote it.
SectorCopy goodCopy(unsigned pass, const std::vector<std::uint8_t>& data, bool deleted = false,
                    Recording recording = Recording::Mfm) {
    // The ID, data and CRC flags keep their defaults, which the merge must count as good.
    SectorCopy copy;
    copy.pass = pass;
    copy.deleted = deleted;
    copy.data = data;
    copy.recordedDataCrc = dataFieldCrc(recording, deleted, data);
    return copy;
}

// The same copy with bytes misread: its CRC no longer fits.
SectorCopy misread(SectorCopy copy, std::vector<std::size_t> at) {
    // The recorded CRC stays that of the undamaged data, which is what lets a vote be proved
    // right. Places must lie within the data and not repeat, as a second XOR would restore the
    // byte.
    for (std::size_t i : at) copy.data[i] ^= 0x5A;
    copy.dataCrcGood = false;
    return copy;
}

SectorCopy withoutData(unsigned pass) {
    // No CRC is recorded here either, and the data stays empty.
    SectorCopy copy;
    copy.pass = pass;
    copy.dataFound = false;
    copy.dataCrcGood = false;
    return copy;
}

SectorCopy behindBadId(SectorCopy copy) {
    copy.idCrcGood = false;
    return copy;
}

const std::vector<std::uint8_t> sector = pattern(256, 0x31);

}  // namespace

TEST(SectorCopies, aGoodCopyWinsOverBadOnesWithItsMarkAsRead) {
    // Both bad copies misread byte 3 alike, so a vote would get that byte wrong; only taking the
    // good copy whole gives the expected data.
    const std::vector<SectorCopy> copies = {misread(goodCopy(0, sector), {3}), goodCopy(1, sector),
                                            misread(goodCopy(2, sector), {3, 9})};
    const MergedSector merged = mergeSectorCopies(copies, Recording::Mfm);
    EXPECT_EQ(merged.status, 0x00);
    EXPECT_FALSE(merged.deleted);
    EXPECT_EQ(merged.data, sector);
    EXPECT_EQ(merged.copies, 3u);
    EXPECT_EQ(merged.goodCopies, 1u);
    EXPECT_FALSE(merged.fromMajority);

    const std::vector<SectorCopy> deleted = {misread(goodCopy(0, sector, true), {0}), goodCopy(1, sector, true)};
    const MergedSector deletedMerged = mergeSectorCopies(deleted, Recording::Mfm);
    EXPECT_EQ(deletedMerged.status, biosResult::ok);
    EXPECT_TRUE(deletedMerged.deleted);
    EXPECT_EQ(deletedMerged.data, sector);
}

TEST(SectorCopies, aGoodDataFieldBehindABadIdIsNoGoodCopy) {
    const std::vector<SectorCopy> copies = {behindBadId(goodCopy(0, sector)), misread(goodCopy(1, sector), {5})};
    const MergedSector merged = mergeSectorCopies(copies, Recording::Mfm);
    // The first copy's data is intact, but its ID can't vouch that it belongs to this sector, so
    // the result is a data error on the second.
    EXPECT_EQ(merged.status, 0xB0);
    EXPECT_EQ(merged.goodCopies, 0u);
    // The data read behind the good ID is the candidate.
    EXPECT_EQ(merged.data, copies[1].data);
}

TEST(SectorCopies, theMajorityOfBadCopiesIsGoodWhenTheRecordedCrcSaysSo) {
    struct Case {
        const char* what;
        Recording recording;
        bool deleted;
    };
    for (const Case& c : {Case{"MFM", Recording::Mfm, false}, Case{"MFM deleted", Recording::Mfm, true},
                          Case{"FM", Recording::Fm, false}, Case{"FM deleted", Recording::Fm, true}}) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> data = pattern(c.recording == Recording::Fm ? 128 : 256, 0x07);
        const SectorCopy whole = goodCopy(0, data, c.deleted, c.recording);
        // The misread places don't overlap, so at each of them two copies of three are right and
        // the vote restores the field. Place 100 still fits the 128-byte FM sector.
        const std::vector<SectorCopy> copies = {misread(whole, {1, 100}), misread(whole, {2}), misread(whole, {50})};
        const MergedSector merged = mergeSectorCopies(copies, c.recording);
        EXPECT_EQ(merged.status, biosResult::ok);
        EXPECT_EQ(merged.deleted, c.deleted);
        EXPECT_EQ(merged.data, data);
        EXPECT_TRUE(merged.fromMajority);
        // The status is good although no single copy was; the count covers copies read right, not
        // the outcome of the vote.
        EXPECT_EQ(merged.goodCopies, 0u);
    }
}

TEST(SectorCopies, theRecordedCrcIsVotedOnToo) {
    const SectorCopy whole = goodCopy(0, sector);
    // One copy misread its CRC as well as a data byte.
    std::vector<SectorCopy> copies = {misread(whole, {4}), misread(whole, {8}), misread(whole, {12})};
    // Copies 0 and 2 still hold the right CRC and outvote this one. Bytes 4, 8 and 12 are each
    // outvoted too, so data and CRC fit again.
    copies[1].recordedDataCrc = static_cast<std::uint16_t>(*copies[1].recordedDataCrc ^ 0x8000);
    const MergedSector merged = mergeSectorCopies(copies, Recording::Mfm);
    EXPECT_EQ(merged.status, 0x00);
    EXPECT_EQ(merged.data, sector);
}

TEST(SectorCopies, aMajorityTheCrcRejectsIsADataErrorWithTheBestCandidate) {
    const SectorCopy whole = goodCopy(0, sector);
    // Every copy misread byte 10 the same way: the majority still has it wrong.
    const std::vector<SectorCopy> copies = {misread(whole, {10, 20}), misread(whole, {10}), misread(whole, {10, 30})};
    const MergedSector merged = mergeSectorCopies(copies, Recording::Mfm);
    EXPECT_EQ(merged.status, 0xB0);
    EXPECT_FALSE(merged.deleted);
    // Bytes 20 and 30 are outvoted two to one, which leaves byte 10 as the one wrong byte in the
    // candidate.
    std::vector<std::uint8_t> best = sector;
    best[10] ^= 0x5A;
    EXPECT_EQ(merged.data, best);
    EXPECT_TRUE(merged.fromMajority);

    // The CRC is the recording's own: an MFM field is no good FM field.
    const std::vector<SectorCopy> mfm = {misread(whole, {1}), misread(whole, {2}), misread(whole, {3})};
    // The vote gives the true data here, and it would pass as MFM; it fails because the FM check
    // starts from a different CRC state.
    EXPECT_EQ(mergeSectorCopies(mfm, Recording::Fm).status, 0xB0);

    // Where two copies disagree, the first one read decides.
    const std::vector<SectorCopy> two = {misread(whole, {1}), misread(whole, {2})};
    const MergedSector twoMerged = mergeSectorCopies(two, Recording::Mfm);
    EXPECT_EQ(twoMerged.status, 0xB0);
    // Bytes 1 and 2 are both ties, so the first copy supplies both: its wrong byte 1 and its right
    // byte 2.
    EXPECT_EQ(twoMerged.data, two[0].data);

    // A single bad copy is what it is, deleted mark kept.
    const std::vector<SectorCopy> one = {misread(goodCopy(0, sector, true), {0})};
    const MergedSector oneMerged = mergeSectorCopies(one, Recording::Mfm);
    EXPECT_EQ(oneMerged.status, 0xB0);
    EXPECT_TRUE(oneMerged.deleted);
    EXPECT_EQ(oneMerged.data, one[0].data);
    EXPECT_FALSE(oneMerged.fromMajority);
}

TEST(SectorCopies, missingPartsGiveTheControllersFaults) {
    EXPECT_EQ(mergeSectorCopies({}, Recording::Mfm).status, 0xC0);

    // Two good IDs have no data behind them. The intact field of the third copy is not offered in
    // their place, since its ID is bad, so the data stays empty.
    const std::vector<SectorCopy> noData = {withoutData(0), withoutData(1), behindBadId(goodCopy(2, sector))};
    const MergedSector unavailable = mergeSectorCopies(noData, Recording::Mfm);
    EXPECT_EQ(unavailable.status, 0xF0);
    EXPECT_TRUE(unavailable.data.empty());
    EXPECT_EQ(unavailable.copies, 3u);

    // With no good ID at all the ID error is reported, and intact data behind a bad ID is handed
    // out, though not as a good read.
    const std::vector<SectorCopy> badIds = {behindBadId(goodCopy(0, sector)), behindBadId(withoutData(1))};
    const MergedSector idError = mergeSectorCopies(badIds, Recording::Mfm);
    EXPECT_EQ(idError.status, 0xA0);
    EXPECT_EQ(idError.data, sector);  // what a diagnostic read finds behind it

    // The ID error takes precedence over the missing data field, which gives 0xF0 only behind a
    // good ID.
    const std::vector<SectorCopy> badIdNoData = {behindBadId(withoutData(0))};
    const MergedSector bare = mergeSectorCopies(badIdNoData, Recording::Mfm);
    EXPECT_EQ(bare.status, 0xA0);
    EXPECT_TRUE(bare.data.empty());
}

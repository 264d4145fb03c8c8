/*
 * Encodes disks of known bytes into flux, with chosen noise, speed and faults, decodes that flux
 * again and compares the sectors found with those written. The tests that use clean or plainly
 * jittered flux call the encoder and decoder directly; the others go through a wrapper that adds a
 * fast, wobbling drive, can alter the capture between the two steps, and keeps both of the
 * decoder's results: the sector list and the account of how each sector was decided. Track
 * comparisons yield a text that is empty when nothing differs, so a failure prints every
 * difference at once. Seeds are fixed, so a failing case can be run again with the same disk.
 */
#include "host/flux/flux_track_decoder.h"

#include "doubles/flux_encoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Overwrites every data byte of a freshly formatted disk from a generator whose sequence the C++
// standard fixes, so a seed gives the same bytes on each platform. Random bytes make a sector
// handed back in another's place show up as a data difference, which a uniform fill would hide.
// The loop order is part of the result: walking the tracks differently changes what a seed stands
// for.
DiskModel randomDisk(std::uint32_t seed) {
    DiskModel disk = formattedN5200Disk(0x00);
    std::mt19937 random(seed);
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head)
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors)
                for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random());
    return disk;
}

// How the decode differs from the track that was encoded, sector by
// sector; empty when it is the same.
std::string differences(const TrackRecord& decoded, const TrackRecord& written) {
    std::string text;
    if (decoded.sectors.size() != written.sectors.size())
        text += "found " + std::to_string(decoded.sectors.size()) + " sectors of " +
                std::to_string(written.sectors.size()) + "\n";
    // Sectors are paired by position, not by number, so one missing from the middle also reports
    // those behind it as different. Stopping at the shorter list keeps the indexing in range; the
    // count line above has already told of the rest.
    for (std::size_t i = 0; i < std::min(decoded.sectors.size(), written.sectors.size()); ++i) {
        const SectorRecord& got = decoded.sectors[i];
        const SectorRecord& want = written.sectors[i];
        const std::string name = "sector " + std::to_string(i) + " R" + std::to_string(want.record) + ": ";
        if (got.cylinder != want.cylinder || got.head != want.head || got.record != want.record ||
            got.sizeCode != want.sizeCode)
            text += name + "ID differs\n";
        if (got.recording != want.recording) text += name + "recording differs\n";
        if (got.status != want.status)
            text += name + "status " + std::to_string(got.status) + " not " + std::to_string(want.status) + "\n";
        if (got.deleted != want.deleted) text += name + "mark differs\n";
        if (got.data != want.data) text += name + "data differs\n";
    }
    return text;
}

}  // namespace

TEST(FluxTrackDecoder, readsCleanFluxOfBothRecordings) {
    const DiskModel disk = randomDisk(1);
    for (const auto& [cylinder, head] : {std::pair{0u, 0u}, std::pair{0u, 1u}, std::pair{40u, 0u}}) {
        SCOPED_TRACE(std::to_string(cylinder) + "/" + std::to_string(head));
        FluxEncoding encoding;
        encoding.revolutions = 3;
        TrackRecord sectors;
        // The hint is MFM for all three tracks, though 0/0 is recorded in FM: the recording has to
        // come from the flux, not from the hint. The sectors are filled in through the last
        // argument, while the return value tells how they were reached.
        const DecodedTrack decoded = decodeFluxTrack(
            encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding), Recording::Mfm, sectors);
        EXPECT_EQ(decoded.revolutions, 3u);
        EXPECT_EQ(differences(sectors, *disk.track(cylinder, head)), "");
        for (const DecodedSector& sector : decoded.sectors) {
            EXPECT_EQ(sector.copies.size(), 3u);
            EXPECT_EQ(sector.merged.goodCopies, 3u);
        }
    }
}

TEST(FluxTrackDecoder, neverCallsASectorGoodWhoseBytesAreWrong) {
    // Jitter past what the clock can ride out: many copies are misread, and
    // each sector is good only where its CRC says so.
    const DiskModel disk = randomDisk(2);
    unsigned good = 0;
    for (const double jitter : {0.14, 0.17, 0.2}) {
        FluxEncoding encoding;
        encoding.revolutions = 3;
        encoding.jitter = jitter;
        encoding.speedError = 0.04;
        encoding.wobble = 0.02;
        for (const unsigned head : {0u, 1u}) {
            TrackRecord sectors;
            decodeFluxTrack(encodeFluxTrack(*disk.track(0, head), 0, head, encoding), Recording::Mfm, sectors);
            for (const SectorRecord& sector : sectors.sectors) {
                // Any other status is an honest answer here and passes; only a sector reported
                // good has to prove its bytes.
                if (sector.status != 0x00) continue;
                ++good;
                // The lookup goes by the record number the decoder gave, since at this jitter
                // sectors may be missing and positions need not match. The cast is only for the
                // call; the sector found is just read.
                const SectorRecord* written = const_cast<DiskModel&>(disk).sector(0, head, sector.record);
                ASSERT_NE(written, nullptr);
                EXPECT_EQ(sector.data, written->data) << "R" << unsigned{sector.record};
            }
        }
    }
    // Without this the test would pass when nothing at all was read good, as the loop above would
    // have compared nothing.
    EXPECT_GT(good, 0u);
}

TEST(FluxTrackDecoder, readsBitcellsRightOnTheClockAsCellsTimedOffIt) {
    // One revolution played round, as a bitcell image holds it: in ticks of
    // a whole cell (MFM; FM's cells are two of them) every transition falls
    // right on the settled clock; in thirds of a cell none quite does; in
    // quarters, one transition partway a quarter cell late moves the clock
    // off its settled speed for the rest of the track. All read the same.
    const DiskModel disk = randomDisk(2);
    struct Case {
        const char* what;
        double tickNanoseconds;
        bool oneLate;
    };
    for (const auto& [cylinder, head] : {std::pair{0u, 0u}, std::pair{1u, 0u}}) {
        for (const Case& c : {Case{"whole cells", 1000.0, false}, Case{"thirds", 1000.0 / 3, false},
                              Case{"quarters, one late", 250.0, true}}) {
            SCOPED_TRACE(std::to_string(cylinder) + "/" + std::to_string(head) + ", " + c.what);
            FluxEncoding encoding;
            encoding.repeats = true;
            encoding.tickNanoseconds = c.tickNanoseconds;
            FluxTrackCapture capture = encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding);
            // Besides showing that the track was really encoded, this keeps middle + 1 below
            // inside the list.
            ASSERT_GT(capture.intervals.size(), 1000u);
            if (c.oneLate) {
                // Lengthening one interval by a tick and shortening the next by the same moves
                // only the transition between them; all later ones stay in place. At 250 ns a tick
                // that is a quarter of the 1000 ns MFM cell.
                const std::size_t middle = capture.intervals.size() / 2;
                ++capture.intervals[middle];
                --capture.intervals[middle + 1];
            }
            const Recording likely = cylinder == 0 && head == 0 ? Recording::Fm : Recording::Mfm;
            TrackRecord sectors;
            const DecodedTrack decoded = decodeFluxTrack(capture, likely, sectors);
            EXPECT_EQ(differences(sectors, *disk.track(cylinder, head)), "");
            // The capture is one revolution played round, so however often its flux passes, it may
            // count as one good copy only.
            for (const DecodedSector& sector : decoded.sectors) EXPECT_EQ(sector.merged.goodCopies, 1u);
        }
    }
}

namespace {

// A track read as a rescuer's drive would: three revolutions, 6 % fast,
// a 3 % wobble, and the noise given.
struct WornTrack {
    // Both lists run in the same order, the sector at an index here belonging to the decoding at
    // that index in decoded; decoding() relies on it.
    TrackRecord sectors;
    DecodedTrack decoded;

    WornTrack(const TrackRecord& written, unsigned cylinder, unsigned head, const FluxNoise& noise,
              std::vector<FluxFault> faults = {}, unsigned revolutions = 3,
              const std::function<void(FluxTrackCapture&)>& change = {}) {
        FluxEncoding encoding;
        // Assigns only the FluxNoise part of the encoding and leaves its other settings as they
        // are.
        static_cast<FluxNoise&>(encoding) = noise;
        encoding.speedError = 0.06;
        encoding.wobble = 0.03;
        encoding.revolutions = revolutions;
        // Gives each track its own noise, the same on every run: 5/1 gets 40 + 10 + 1 = 51, and
        // 40/0 gets 120.
        encoding.seed = 40 + cylinder * 2 + head;
        encoding.faults = std::move(faults);
        FluxTrackCapture capture = encodeFluxTrack(written, cylinder, head, encoding);
        // Works on the finished capture, so a test can alter the timing or the index pulses
        // without touching how the transitions were made. An empty function is skipped.
        if (change) change(capture);
        decoded = decodeFluxTrack(capture, n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm, sectors);
    }

    // Returns the first sector with that number, or null when the decoder found none. The pointer
    // leads into this object's own list and must not outlive it.
    const SectorRecord* sector(unsigned record) const {
        for (const SectorRecord& found : sectors.sectors)
            if (found.record == record) return &found;
        return nullptr;
    }
    // Finds the position in the sector list and uses it in the decoder's list. Unlike sector(), it
    // throws for a number not found, which fails the test instead of leaving a null to follow.
    const DecodedSector& decoding(unsigned record) const {
        for (std::size_t at = 0; at < sectors.sectors.size(); ++at)
            if (sectors.sectors[at].record == record) return decoded.sectors.at(at);
        throw std::out_of_range("no such sector");
    }
};

struct WornCase {
    const char* what;
    FluxNoise noise;
};

// The two jitters differ in what they disturb: the first displaces single transitions, the second
// varies the intervals between them.
FluxNoise noiseOf(double perTransition, double perInterval, double peakShift = 0) {
    FluxNoise noise;
    noise.jitter = perTransition;
    noise.intervalJitter = perInterval;
    noise.peakShift = peakShift;
    return noise;
}

FluxNoise withDropouts() {
    FluxNoise noise = noiseOf(0.08, 0);
    noise.dropouts = 4;
    noise.dropoutCells = 40;
    return noise;
}

FluxNoise withSlip() {
    FluxNoise noise = noiseOf(0.08, 0);
    noise.slipRevolution = 1;
    noise.slipAt = 0.3;
    return noise;
}

class WornFlux : public ::testing::TestWithParam<WornCase> {};

}  // namespace

// The comparison covers the whole track, so a sector lost, added, out of order or read with a
// wrong status fails as surely as a wrong byte. Track 0/0 brings FM into each case, the other two
// MFM.
TEST_P(WornFlux, readsEverySectorRightAndNoneWrong) {
    const DiskModel disk = randomDisk(9);
    for (const auto& [cylinder, head] : {std::pair{0u, 0u}, std::pair{5u, 1u}, std::pair{40u, 0u}}) {
        SCOPED_TRACE(std::to_string(cylinder) + "/" + std::to_string(head));
        const WornTrack track(*disk.track(cylinder, head), cylinder, head, GetParam().noise);
        EXPECT_EQ(differences(track.sectors, *disk.track(cylinder, head)), "");
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Noise, WornFlux,
    ::testing::Values(WornCase{"wanderingIntervals", noiseOf(0, 0.12)},
                      WornCase{"displacedTransitions", noiseOf(0.14, 0)},
                      WornCase{"displacedAndPushedApart", noiseOf(0.13, 0, 0.1)},
                      WornCase{"dropouts", withDropouts()},
                      WornCase{"aSlip", withSlip()}),
    [](const ::testing::TestParamInfo<WornCase>& info) { return std::string(info.param.what); });

// The noise is too strong to ask for every sector, so missing ones are not counted. What is found
// must carry an ID this track really has, and no ID twice.
TEST(FluxTrackDecoder, idsReadFromNoiseNeverBecomeSectorsOfTheirOwn) {
    const DiskModel disk = randomDisk(4);
    for (const unsigned cylinder : {3u, 30u, 60u}) {
        const WornTrack track(*disk.track(cylinder, 1), cylinder, 1, noiseOf(0.21, 0));
        // One more than the 26 sectors, so that a record number is its own index.
        std::vector<bool> seen(27, false);
        for (const SectorRecord& sector : track.sectors.sectors) {
            SCOPED_TRACE("R" + std::to_string(sector.record));
            EXPECT_EQ(sector.cylinder, cylinder);
            EXPECT_EQ(sector.head, 1);
            EXPECT_EQ(sector.sizeCode, 1);
            // These two stop the test rather than let it go on, because the number is used as an
            // index just below.
            ASSERT_GE(sector.record, 1);
            ASSERT_LE(sector.record, 26);
            EXPECT_FALSE(seen[sector.record]);
            seen[sector.record] = true;
            if (sector.status == biosResult::ok) {
                // Relies on the sectors lying in number order from 1, so R1 is at index 0 and R26
                // at 25.
                EXPECT_EQ(sector.data, disk.track(cylinder, 1)->sectors[sector.record - 1u].data);
            }
        }
    }
}

// Size code 7 means 128 << 7 = 16384 bytes, more than the 26 * 256 = 6656 data bytes of the whole
// track. Believing it would let sector 3 swallow the sectors behind it, so the track must equal
// the written one with just index 2, R3, taken out.
TEST(FluxTrackDecoder, anIdWhoseSizeNoIdReadRightConfirmsHidesNothingAndIsNoSector) {
    const DiskModel disk = randomDisk(5);
    const WornTrack track(*disk.track(2, 0), 2, 0, noiseOf(0.05, 0), {{FluxFault::Kind::idSizeSeven, 3, -1}});
    EXPECT_EQ(track.sector(3), nullptr);
    TrackRecord others = *disk.track(2, 0);
    others.sectors.erase(others.sectors.begin() + 2);
    EXPECT_EQ(differences(track.sectors, others), "");
}

TEST(FluxTrackDecoder, aFieldReadRightBehindAnIdReadWrongIsTaken) {
    const DiskModel disk = randomDisk(6);
    // Sector 5: its ID misread in the first revolution, its data in the other two.
    const WornTrack track(*disk.track(1, 1), 1, 1, noiseOf(0.03, 0),
                          {{FluxFault::Kind::damagedId, 5, 0}, {FluxFault::Kind::badDataCrc, 5, 1},
                           {FluxFault::Kind::badDataCrc, 5, 2}});
    EXPECT_EQ(differences(track.sectors, *disk.track(1, 1)), "");
    EXPECT_EQ(track.decoding(5).merged.decision, SectorDecision::behindBadId);
    // No revolution has both ID and data right, so the count stays at zero although the sector
    // comes back good: a field taken from behind a bad ID is not counted as a good copy.
    EXPECT_EQ(track.decoding(5).merged.goodCopies, 0u);
}

// One revolution holds other bytes under a valid CRC. Of three, two side with the written data and
// outvote it, yet all three still count as good copies. Of two, it stands one against one, and the
// sector gets a data CRC error although each copy's own CRC is right.
TEST(FluxTrackDecoder, goodCopiesThatDisagreeAreFlaggedAndOnlyTheRevolutionsSidingWithOneDecide) {
    const DiskModel disk = randomDisk(7);
    const std::vector<FluxFault> other = {{FluxFault::Kind::otherGoodData, 7, 1}};
    const WornTrack three(*disk.track(1, 0), 1, 0, noiseOf(0.03, 0), other, 3);
    EXPECT_EQ(differences(three.sectors, *disk.track(1, 0)), "");
    EXPECT_TRUE(three.decoding(7).merged.goodCopiesDisagree);
    EXPECT_EQ(three.decoding(7).merged.goodCopies, 3u);
    const WornTrack two(*disk.track(1, 0), 1, 0, noiseOf(0.03, 0), other, 2);
    EXPECT_TRUE(two.decoding(7).merged.goodCopiesDisagree);
    EXPECT_EQ(two.sector(7)->status, biosResult::dataCrcError);
}

TEST(FluxTrackDecoder, readsAtTheRateTheFluxShowsWhateverTheIndexSays) {
    // Read twice as slowly: every interval and revolution twice as long, the
    // cells 2 us; the N5200's cell, from its turn, would be 1 us.
    const DiskModel disk = randomDisk(8);
    const WornTrack track(*disk.track(9, 1), 9, 1, noiseOf(0.05, 0), {}, 3,
                          [](FluxTrackCapture& capture) { capture.tickNanoseconds *= 2; });
    EXPECT_EQ(differences(track.sectors, *disk.track(9, 1)), "");
    // The drive runs 6 % fast, which shortens the doubled 2000 ns cell to about 1887 ns.
    EXPECT_NEAR(track.decoded.cellNanoseconds, 2000.0 / 1.06, 40.0);
}

TEST(FluxTrackDecoder, aTrackWithoutMarksSaysWhatItsFluxFits) {
    DiskModel disk = randomDisk(9);
    // MFM of the gaps alone, no sector written; and flux of nothing at all.
    for (SectorRecord& sector : disk.track(4, 0)->sectors) sector.status = biosResult::noData;
    disk.track(4, 1)->sectors.clear();
    const WornTrack gaps(*disk.track(4, 0), 4, 0, noiseOf(0.05, 0));
    // No recording is claimed without marks; fluxFits separately says which one the intervals
    // would suit. The gaps' cell is still measured, 1000 / 1.06 or about 943 ns, while the track
    // with no sectors gives neither answer.
    EXPECT_FALSE(gaps.decoded.recording);
    EXPECT_TRUE(gaps.sectors.sectors.empty());
    EXPECT_EQ(gaps.decoded.fluxFits, Recording::Mfm);
    EXPECT_NEAR(gaps.decoded.cellNanoseconds, 1000.0 / 1.06, 20.0);
    const WornTrack noise(*disk.track(4, 1), 4, 1, {});
    EXPECT_FALSE(noise.decoded.recording);
    EXPECT_FALSE(noise.decoded.fluxFits);
}

TEST(FluxTrackDecoder, findsTheRevolutionsOfFluxWithoutIndexPulsesFromItsIds) {
    const DiskModel disk = randomDisk(10);
    // Sector 12 read right only in the second revolution.
    const WornTrack track(*disk.track(6, 0), 6, 0, noiseOf(0.05, 0),
                          {{FluxFault::Kind::badDataCrc, 12, 0}, {FluxFault::Kind::badDataCrc, 12, 2}}, 3,
                          [](FluxTrackCapture& capture) { capture.indexAt.clear(); });
    EXPECT_TRUE(track.decoded.noIndex);
    EXPECT_TRUE(track.decoded.revolutionsFromIds);
    EXPECT_EQ(track.decoded.revolutions, 3u);
    EXPECT_EQ(differences(track.sectors, *disk.track(6, 0)), "");
    EXPECT_EQ(track.decoding(12).copies.size(), 3u);
    EXPECT_EQ(track.decoding(12).merged.goodCopies, 1u);
}

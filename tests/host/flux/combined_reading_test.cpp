/*
 * Checks that the revolutions of a noisy capture, read together, give a data field that one
 * revolution alone gets wrong. A clean capture of the same disk is decoded once and serves as the
 * reference: it tells where each sector's field starts in each revolution and which cells it
 * holds. Those starts are then used as anchors in captures with jitter, or with damage done to one
 * revolution. This works because jitter leaves the number of intervals unchanged, so an index from
 * the clean flux names the same transition in the noisy one.
 */
#include "host/flux/combined_reading.h"

#include "doubles/flux_encoder.h"
#include "host/flux/cell_length.h"
#include "host/flux/field_finder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

constexpr unsigned cylinder = 2, head = 1;
// 1 + 16 + 4128 = 4145 cells: a byte takes 16, a clock and a data cell for each bit, and the 258
// bytes are 256 of data and 2 of CRC.
constexpr std::size_t fieldCells = 1 + 16 + 258 * 16;  // the anchor, the mark byte, the data and its CRC

const DiskModel& randomDisk() {
    static const DiskModel disk = [] {
        DiskModel made = formattedN5200Disk(0x00);
        // Random bytes make a reading out of step show: in a field of equal bytes, one shifted by
        // a whole byte would look right. The fixed seed keeps the disk the same from run to run.
        std::mt19937 random(17);
        for (SectorRecord& sector : made.track(cylinder, head)->sectors)
            for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random());
        return made;
    }();
    return disk;
}

FluxTrackCapture captureOf(const FluxNoise& noise) {
    FluxEncoding encoding;
    static_cast<FluxNoise&>(encoding) = noise;
    encoding.revolutions = 3;
    encoding.speedError = 0.04;
    // Set after the noise is copied in, which would overwrite it. The clean capture wobbles as
    // well, so it differs from a noisy one in jitter alone.
    encoding.wobble = 0.02;
    return encodeFluxTrack(*randomDisk().track(cylinder, head), cylinder, head, encoding);
}

// Where each sector's data field lies in the clean flux, revolution by
// revolution: the same transitions a noisy capture of the same seed has,
// jitter moving only their times.
struct CleanTrack {
    // Declared before the clock, which is built from it: members are initialised in the order they
    // are declared.
    FluxTrackCapture capture = captureOf({});
    ClockRecovery clock{capture, Recording::Mfm, steadyClock, cellLengthOf(capture, Recording::Mfm).ticks};
    FoundFields fields;

    CleanTrack() {
        clock.readOnceRound();
        fields = findFields(clock.stream(), Recording::Mfm);
    }

    // The data marks of a sector, one a revolution.
    std::vector<const FoundMark*> dataMarks(unsigned record) const {
        std::vector<const FoundMark*> marks;
        // An ID counts only with a good CRC, the wanted record number in its third byte and a data
        // mark found for it. The pointers lead into this track's own list of marks and last as
        // long as it stays unchanged.
        for (const FoundId& id : fields.ids)
            if (id.crcGood && id.id[2] == record && id.dataMark) marks.push_back(&fields.dataMarks[*id.dataMark]);
        return marks;
    }
    std::vector<FluxAnchor> anchors(unsigned record) const {
        std::vector<FluxAnchor> found;
        // The last value is the distance in cells from the anchor to the field, 0 here because the
        // anchor is the data mark's own.
        for (const FoundMark* mark : dataMarks(record)) found.push_back({mark->interval, mark->scale, 0});
        return found;
    }
    // Whether cells hold the field's cells as the clean flux has them.
    bool readRight(const CellStream& cells, unsigned record) const {
        // The first revolution's cells serve for them all, since each turn carries the same data.
        // At least one data mark must have been found for the record.
        const FoundMark& mark = *dataMarks(record).front();
        for (std::size_t cell = 0; cell < fieldCells; ++cell)
            if (cells.cellAt(cell) != clock.stream().cellAt(mark.anchorCell + cell)) return false;
        return true;
    }
};

const CleanTrack& cleanTrack() {
    static const CleanTrack track;
    return track;
}

// How many of the track's sectors one reading reads right.
unsigned sectorsReadRight(const FluxTrackCapture& capture, ClockResponse response,
                          const std::function<std::vector<FluxAnchor>(unsigned)>& anchorsOf) {
    unsigned right = 0;
    for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
        // The field's cells come back from cell 0 on, wherever the anchors lie on the track. A
        // sector counts only if all 4145 of them are right.
        const CellStream cells = combineRevolutions(capture, anchorsOf(record), fieldCells, response, Recording::Mfm);
        right += cleanTrack().readRight(cells, record) ? 1 : 0;
    }
    return right;
}

struct NoiseCase {
    const char* what;
    FluxNoise noise;
    ClockResponse response;
};

FluxNoise perTransition(double level) {
    FluxNoise noise;
    noise.jitter = level;
    return noise;
}

FluxNoise perInterval(double level) {
    FluxNoise noise;
    noise.intervalJitter = level;
    return noise;
}

class CombinedNoise : public ::testing::TestWithParam<NoiseCase> {};

}  // namespace

TEST(CombinedReading, readsCleanFluxOfOneRevolutionAsItsClockDid) {
    const CleanTrack& clean = cleanTrack();
    ASSERT_EQ(clean.dataMarks(1).size(), 3u);
    for (const ClockResponse response : {steadyClock, followingClock})
        EXPECT_EQ(sectorsReadRight(clean.capture, response,
                                   [&](unsigned record) {
                                       // One anchor, the middle revolution's, so nothing is
                                       // averaged and the reading has to be right by its clock
                                       // alone.
                                       return std::vector<FluxAnchor>{clean.anchors(record)[1]};
                                   }),
                  n5200::sectorsPerTrack);
}

TEST_P(CombinedNoise, readsTogetherWhatNoRevolutionReadsAlone) {
    const NoiseCase& c = GetParam();
    const FluxTrackCapture noisy = captureOf(c.noise);
    // Clean anchors are indices into the intervals, so they hold for the noisy capture only if
    // both have the same number of them.
    ASSERT_EQ(noisy.intervals.size(), cleanTrack().capture.intervals.size());
    const unsigned alone = sectorsReadRight(noisy, c.response, [](unsigned record) {
        return std::vector<FluxAnchor>{cleanTrack().anchors(record)[0]};
    });
    const unsigned together =
        sectorsReadRight(noisy, c.response, [](unsigned record) { return cleanTrack().anchors(record); });
    // Shows that the noise is strong enough: if a single revolution read most sectors, the full
    // score below would prove little about combining.
    EXPECT_LT(alone, n5200::sectorsPerTrack * 3 / 4);
    EXPECT_EQ(together, n5200::sectorsPerTrack);
}

INSTANTIATE_TEST_SUITE_P(
    Noise, CombinedNoise,
    ::testing::Values(
        // Transitions each displaced: their places averaged.
        NoiseCase{"perTransition", perTransition(0.16), steadyClock},
        // Transitions wandering: their intervals averaged.
        NoiseCase{"perInterval", perInterval(0.14), followingClock}),
    [](const ::testing::TestParamInfo<NoiseCase>& info) { return std::string(info.param.what); });

TEST(CombinedReading, takesARevolutionBackIntoStepAfterASlipADropoutOrAnExtraTransition) {
    const CleanTrack& clean = cleanTrack();
    const unsigned record = 9;
    const std::vector<FluxAnchor> anchors = clean.anchors(record);
    ASSERT_EQ(anchors.size(), 3u);
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint32_t>&, std::size_t)> change;  // at the field's anchor
    };
    // The scale is in cells per tick, so its inverse is the ticks of a cell: about 38.5 for 1000
    // ns at 25 ns a tick and 4% too fast.
    const double cell = 1.0 / anchors[1].scale;
    for (const Case& c : {
             Case{"a cell gained", [&](std::vector<std::uint32_t>& flux, std::size_t at) {
                      flux[at + 400] += static_cast<std::uint32_t>(cell);
                  }},
             Case{"a cell lost", [&](std::vector<std::uint32_t>& flux, std::size_t at) {
                      // MFM leaves two to four cells between transitions, so taking one away does
                      // not bring the unsigned interval below zero.
                      flux[at + 400] -= static_cast<std::uint32_t>(cell);
                  }},
             Case{"a dropout of 40 cells", [](std::vector<std::uint32_t>& flux, std::size_t at) {
                      std::uint32_t merged = 0;
                      for (std::size_t i = at + 300; i < at + 315; ++i) merged += flux[i];
                      // Fifteen intervals become one of the same total length. Fourteen entries
                      // go, but the flux behind the gap keeps its time.
                      flux[at + 300] = merged;
                      flux.erase(flux.begin() + static_cast<std::ptrdiff_t>(at + 301),
                                 flux.begin() + static_cast<std::ptrdiff_t>(at + 315));
                  }},
             Case{"an extra transition", [](std::vector<std::uint32_t>& flux, std::size_t at) {
                      std::size_t i = at + 200;
                      while (flux[i] < 150) ++i;  // a run of four cells
                      // At about 38.5 ticks a cell, 150 ticks or more mean an interval of four
                      // cells. One of 150 is split into 50 and 100, which adds a transition
                      // without changing the time of those after it.
                      const std::uint32_t first = flux[i] / 3;
                      flux[i] -= first;
                      flux.insert(flux.begin() + static_cast<std::ptrdiff_t>(i), first);
                  }},
         }) {
        SCOPED_TRACE(c.what);
        FluxTrackCapture changed = captureOf(perTransition(0.08));
        // The second revolution's field, after the others' anchors: they keep their places.
        const std::size_t before = changed.intervals.size();
        // Each change is made at least 200 intervals behind this anchor, so the anchor still
        // points at its own transition.
        c.change(changed.intervals, anchors[1].interval);
        // The third revolution's field lies as many intervals further on as the change made.
        std::vector<FluxAnchor> moved = anchors;
        // The dropout moves it back by 14, the extra transition on by 1, and a cell gained or lost
        // leaves it in place, as that changes only a length.
        moved[2].interval = moved[2].interval + changed.intervals.size() - before;
        // Only the damaged revolution, which must fail by itself; otherwise the readings below
        // would not show that the others bring it back into step.
        const CellStream alone =
            combineRevolutions(changed, std::span(moved).subspan(1, 1), fieldCells, steadyClock, Recording::Mfm);
        EXPECT_FALSE(clean.readRight(alone, record));
        for (const ClockResponse response : {steadyClock, followingClock}) {
            const CellStream together = combineRevolutions(changed, moved, fieldCells, response, Recording::Mfm);
            EXPECT_TRUE(clean.readRight(together, record));
        }
    }
}

TEST(CombinedReading, aRevolutionWhoseDataMarkWasMissedJoinsFromItsIdMark) {
    const CleanTrack& clean = cleanTrack();
    const unsigned record = 14;
    std::vector<FluxAnchor> anchors = clean.anchors(record);
    const FoundId* id = nullptr;
    // Looks for the ID whose data mark is the second revolution's. Comparing addresses works
    // because both sides point into the same list of marks.
    for (const FoundId& found : clean.fields.ids)
        if (found.id[2] == record && found.dataMark && &clean.fields.dataMarks[*found.dataMark] == clean.dataMarks(record)[1])
            id = &found;
    ASSERT_NE(id, nullptr);
    const FoundMark& data = clean.fields.dataMarks[*id->dataMark];
    // The ID mark lies before the field, so the anchor also carries the cells between the two,
    // counted in the clean stream. The reading has to keep count across that gap to start the
    // field at the right cell.
    const FluxAnchor fromId{id->mark.interval, id->mark.scale, data.anchorCell - id->mark.anchorCell};
    // Alone on clean flux, the ID's anchor leads to the field exactly.
    EXPECT_TRUE(clean.readRight(
        combineRevolutions(clean.capture, std::span(&fromId, 1), fieldCells, steadyClock, Recording::Mfm), record));
    // With the others, in flux no revolution reads alone.
    anchors[1] = fromId;
    const FluxTrackCapture noisy = captureOf(perTransition(0.16));
    EXPECT_TRUE(clean.readRight(combineRevolutions(noisy, anchors, fieldCells, steadyClock, Recording::Mfm), record));
    // With no anchors there is nothing to read, and the result is an empty stream, not a field of
    // zeros.
    EXPECT_EQ(combineRevolutions(noisy, {}, fieldCells, steadyClock, Recording::Mfm).cellCount, 0u);
}

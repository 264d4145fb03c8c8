/*
 * Checks how a cell's position in a flux capture becomes a revolution number and an angle, a
 * fraction of a turn. Helpers build a bare stream and a list of IDs, from which each test
 * constructs RevolutionPlaces and queries it. The tests cover the evidence for where a turn
 * begins: index pulses, IDs that recur, or neither.
 */
#include "host/flux/revolution_places.h"

#include <gtest/gtest.h>

namespace {

CellStream streamWith(std::size_t cellCount, std::vector<std::size_t> indexCells) {
    CellStream cells;
    cells.cellCount = cellCount;
    cells.indexCells = std::move(indexCells);
    return cells;
}

FoundId idAt(std::size_t cell, std::uint8_t record, bool crcGood = true) {
    FoundId id;
    id.mark.field = cell;
    id.id = {1, 0, record, 1};
    id.crcGood = crcGood;
    return id;
}

constexpr std::size_t revolution = 166656;

// Three revolutions of 26 IDs, each where it lies in every revolution.
std::vector<FoundId> idsComingRound(unsigned revolutions) {
    std::vector<FoundId> ids;
    // Record 26 lies 166400 cells past its pass's start, short of the 166656 of a revolution, so
    // the passes don't overlap and the list stays in cell order.
    for (unsigned pass = 0; pass < revolutions; ++pass)
        for (std::uint8_t record = 1; record <= 26; ++record)
            ids.push_back(idAt(900 + pass * revolution + record * 6400u, record));
    return ids;
}

}  // namespace

TEST(RevolutionPlaces, placesCellsBetweenTheIndexPulses) {
    const CellStream cells = streamWith(3200, {100, 1100, 2100, 3100});
    const RevolutionPlaces places(cells, false, {});
    EXPECT_EQ(places.revolutions(), 3u);
    EXPECT_FALSE(places.foundFromIds());
    EXPECT_FALSE(places.unknown());
    struct Case {
        std::size_t cell;
        unsigned pass;
        double angle;
    };
    // The partial turns at either end borrow the 1000-cell length: cell 50 is 50 short of the
    // first pulse, so 0.95 in pass 0, and cell 3150 is 50 past the last, so 0.05 in pass 4. A cell
    // on a pulse, 1100, opens the new pass.
    for (const Case& c : {Case{50, 0, 0.95}, Case{600, 1, 0.5}, Case{1100, 2, 0.0}, Case{3150, 4, 0.05}}) {
        SCOPED_TRACE(c.cell);
        const Place place = places.of(c.cell);
        EXPECT_EQ(place.pass, c.pass);
        EXPECT_NEAR(place.angle, c.angle, 1e-9);
    }
    // Angles wrap at a full turn, so 0.98 and 0.01 are 0.03 apart, not 0.97; half a turn is the
    // furthest.
    EXPECT_NEAR(angleApart(0.98, 0.01), 0.03, 1e-12);
    EXPECT_NEAR(angleApart(0.25, 0.75), 0.5, 1e-12);
}

TEST(RevolutionPlaces, findsTheRevolutionsOfACaptureWithoutIndexPulsesFromItsIdsComingRound) {
    const std::vector<FoundId> ids = idsComingRound(3);
    const CellStream cells = streamWith(3 * revolution + 5000, {});
    const RevolutionPlaces places(cells, false, ids);
    EXPECT_TRUE(places.foundFromIds());
    EXPECT_FALSE(places.unknown());
    EXPECT_EQ(places.revolutions(), 3u);
    // Each ID lies at one angle in every revolution, a revolution apart.
    for (std::size_t k = 0; k < 26; ++k) {
        const Place first = places.of(ids[k].mark.field);
        // With 26 IDs to a pass, index 52 + k is the same record two passes later.
        const Place third = places.of(ids[52 + k].mark.field);
        EXPECT_EQ(first.pass + 2, third.pass);
        EXPECT_NEAR(angleApart(first.angle, third.angle), 0.0, 1e-6);
    }
    // IDs read wrong say nothing of the revolution.
    std::vector<FoundId> wrong = ids;
    for (FoundId& id : wrong) id.crcGood = false;
    EXPECT_TRUE(RevolutionPlaces(cells, false, wrong).unknown());
}

TEST(RevolutionPlaces, readsAsOneRevolutionWhatNoIndexOrIdDivides) {
    const CellStream once = streamWith(revolution, {});
    const RevolutionPlaces places(once, false, idsComingRound(1));
    EXPECT_TRUE(places.unknown());
    EXPECT_EQ(places.revolutions(), 1u);
    // The whole stream counts as pass 1, and the angle is the cell over the stream's length.
    EXPECT_EQ(places.of(revolution / 2).pass, 1u);
    EXPECT_NEAR(places.of(revolution / 2).angle, 0.5, 1e-9);
    // One pulse: the flux after it is one revolution, the flux before it another.
    const RevolutionPlaces onePulse(streamWith(revolution, {1000}), false, {});
    EXPECT_FALSE(onePulse.unknown());
    EXPECT_EQ(onePulse.revolutions(), 1u);
    EXPECT_EQ(onePulse.of(500).pass, 0u);
    // A capture that repeats is one revolution, whatever its pulses.
    EXPECT_EQ(RevolutionPlaces(streamWith(revolution * 2, {0, revolution}), true, {}).revolutions(), 1u);
}

/*
 * Checks how IDs and data marks found in several revolutions, or by two clocks, are gathered into
 * sectors that each hold their copies. A Stream puts the marks at chosen cells by hand, so no flux
 * is decoded here. grouped() turns Streams into the input of groupCopies and keeps that input
 * beside the result, and the tests then compare the sectors, their order and their copies. A
 * Stream must outlive the Grouped made from it, which holds a plain pointer to its cells.
 */
#include "host/flux/copy_grouping.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A whole track fits one revolution: record 26 has its ID at 1000 + 26 * 6000 = 157000 and its
// data mark at 157680, below 166656.
constexpr std::size_t revolution = 166656;
constexpr std::size_t sectorCells = 6000;
constexpr std::size_t idToData = 680;

// One clock's stream of a capture of index-cued revolutions, and the
// fields placed in it.
class Stream {
public:
    explicit Stream(unsigned revolutions) {
        cells->cellCount = revolutions * revolution;
        // One index more than there are revolutions, the last at cellCount, so the final
        // revolution is closed too: 3 revolutions give 0, 166656, 333312 and 499968.
        for (unsigned pass = 0; pass <= revolutions; ++pass) cells->indexCells.push_back(pass * revolution);
    }

    // An ID of record R at its place in the revolution, with its data mark unless left out.
    void id(unsigned pass, std::size_t place, std::uint8_t record, bool crcGood = true, bool withData = true) {
        FoundId id;
        // Passes count from 1; a pass of 0 would wrap round, being unsigned. Place 1000 in pass 2
        // is cell 167656.
        id.mark.field = (pass - 1) * revolution + place;
        id.id = {1, 0, record, 1};
        id.crcGood = crcGood;
        if (withData) {
            // Taken before data() appends the mark, so it is the index that mark will have; after
            // the call it would be one too high.
            id.dataMark = fields.dataMarks.size();
            data(pass, place + idToData);
        }
        fields.ids.push_back(id);
    }
    // Called on its own, this leaves a mark that no ID refers to.
    void data(unsigned pass, std::size_t place) {
        FoundMark mark;
        mark.kind = FieldKind::data;
        mark.field = (pass - 1) * revolution + place;
        fields.dataMarks.push_back(mark);
    }
    // A track of 26 sectors in each revolution.
    void track(unsigned revolutions) {
        for (unsigned pass = 1; pass <= revolutions; ++pass)
            for (std::uint8_t record = 1; record <= 26; ++record) id(pass, 1000 + record * sectorCells, record);
    }

    StreamFields made() const {
        return {cells.get(), fields, RevolutionPlaces(*cells, false, fields.ids)};
    }

    FoundFields fields;

private:
    std::unique_ptr<CellStream> cells = std::make_unique<CellStream>();
};

// The sectors of the streams, and the fields their copies point into.
struct Grouped {
    std::vector<StreamFields> streams;
    std::vector<SectorFields> sectors;
};

// The sectors point into made.streams, so groupCopies runs after the last push_back, which could
// move the elements, and the streams are returned together with the sectors.
Grouped grouped(const std::vector<const Stream*>& streams) {
    Grouped made;
    for (const Stream* stream : streams) made.streams.push_back(stream->made());
    made.sectors = groupCopies(made.streams);
    return made;
}

unsigned recordOf(const SectorFields& sector) { return sector.id[2]; }

}  // namespace

TEST(CopyGrouping, groupsIdsReadRightByTheirBytesRevolutionByRevolutionInTheOrderTheyPass) {
    Stream stream(3);
    stream.track(3);
    const Grouped group = grouped({&stream});
    const std::vector<SectorFields>& sectors = group.sectors;
    ASSERT_EQ(sectors.size(), 26u);
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        EXPECT_EQ(recordOf(sectors[k]), k + 1);
        EXPECT_TRUE(sectors[k].idRead);
        // The loop below indexes copies by pass, so the count must hold first. Revolution 1 is
        // expected at index 0.
        ASSERT_EQ(sectors[k].copies.size(), 3u);
        for (unsigned pass = 1; pass <= 3; ++pass) {
            const FieldsCopy& copy = sectors[k].copies[pass - 1];
            EXPECT_EQ(copy.pass, pass);
            ASSERT_NE(copy.id, nullptr);
            ASSERT_NE(copy.data, nullptr);
            EXPECT_EQ(copy.data->field, copy.id->mark.field + idToData);
        }
    }
}

TEST(CopyGrouping, anIdWrittenTwiceOnATrackIsTwoSectors) {
    Stream stream(3);
    for (unsigned pass = 1; pass <= 3; ++pass) {
        stream.id(pass, 10000, 5);
        // The same ID bytes 80000 cells further on, so the place alone tells the two apart.
        stream.id(pass, 90000, 5);
    }
    const Grouped group = grouped({&stream});
    const std::vector<SectorFields>& sectors = group.sectors;
    ASSERT_EQ(sectors.size(), 2u);
    for (const SectorFields& sector : sectors) {
        EXPECT_EQ(recordOf(sector), 5u);
        EXPECT_EQ(sector.copies.size(), 3u);
    }
    EXPECT_LT(sectors[0].angle, sectors[1].angle);
}

TEST(CopyGrouping, anIdReadWrongJoinsTheSectorWhereItLiesOrIsKeptApartWithItsLikes) {
    Stream stream(3);
    for (unsigned pass = 1; pass <= 3; ++pass) {
        for (std::uint8_t record = 1; record <= 10; ++record)
            if (record != 7 || pass != 2) stream.id(pass, 1000 + record * sectorCells, record);
        // Sector 7's ID misread in the second revolution, as R 9.
        if (pass == 2) stream.id(pass, 1000 + 7 * sectorCells + 3, 9, false);
        // Where no sector lies, IDs read wrong in every revolution, twice as R 40.
        stream.id(pass, 120000 + pass, pass == 1 ? 41 : 40, false, false);
    }
    const Grouped group = grouped({&stream});
    const std::vector<SectorFields>& sectors = group.sectors;
    // Ten sectors with IDs read right, and one made of the three misread IDs near cell 120000.
    ASSERT_EQ(sectors.size(), 11u);
    const SectorFields& seven = sectors[6];
    EXPECT_EQ(recordOf(seven), 7u);
    ASSERT_EQ(seven.copies.size(), 3u);
    EXPECT_FALSE(seven.copies[1].id->crcGood);
    EXPECT_NE(seven.copies[1].data, nullptr);
    const SectorFields& apart = sectors.back();
    EXPECT_FALSE(apart.idRead);
    // Two of its three readings say 40 and one says 41, and the sector is expected to take 40.
    EXPECT_EQ(recordOf(apart), 40u);
    EXPECT_EQ(apart.copies.size(), 3u);
}

TEST(CopyGrouping, aDataMarkReadWithoutItsIdJoinsTheSectorItFollowsInARevolutionWithoutOne) {
    Stream stream(3);
    for (unsigned pass = 1; pass <= 3; ++pass)
        for (std::uint8_t record = 1; record <= 10; ++record) {
            if (record == 9 && pass == 2) {
                // Cell 55682 of the revolution, two cells later than the mark lies in the other
                // revolutions, so the match has to allow for a small shift.
                stream.data(pass, 1000 + record * sectorCells + idToData + 2);
                // What looks like a data mark inside the field is not one more copy.
                stream.data(pass, 1000 + record * sectorCells + idToData + 200);
                continue;
            }
            stream.id(pass, 1000 + record * sectorCells, record);
        }
    const Grouped group = grouped({&stream});
    const std::vector<SectorFields>& sectors = group.sectors;
    ASSERT_EQ(sectors.size(), 10u);
    const SectorFields& nine = sectors[8];
    ASSERT_EQ(nine.copies.size(), 3u);
    EXPECT_EQ(nine.copies[1].pass, 2u);
    // A copy may have data and no ID, so whoever uses one has to allow for a null id.
    EXPECT_EQ(nine.copies[1].id, nullptr);
    ASSERT_NE(nine.copies[1].data, nullptr);
    // The first of the two marks, at 166656 + 55682 = 222338; the one inside the field would give
    // 222536.
    EXPECT_EQ(nine.copies[1].data->field, revolution + 1000 + 9 * sectorCells + idToData + 2);
}

TEST(CopyGrouping, theStreamsOfTwoClocksGiveOneSectorWithTheCopiesOfBoth) {
    Stream steady(2), following(2);
    steady.track(2);
    following.track(2);
    const Grouped group = grouped({&steady, &following});
    const std::vector<SectorFields>& sectors = group.sectors;
    ASSERT_EQ(sectors.size(), 26u);
    for (const SectorFields& sector : sectors) {
        ASSERT_EQ(sector.copies.size(), 4u);
        // Copies are expected by revolution first and by stream within it: pass 1 of streams 0 and
        // 1, then pass 2.
        EXPECT_EQ(sector.copies[0].stream, 0u);
        EXPECT_EQ(sector.copies[1].stream, 1u);
        EXPECT_EQ(sector.copies[2].pass, 2u);
    }
}

// The flood that took the grouping minutes: one ID, 5,000 times a
// revolution, 40 revolutions. Each reading of it in a revolution is a
// sector of its own, read in every revolution.
TEST(CopyGrouping, groupsAFloodOfOneIdEachReadingByItsPlaceInTheRevolution) {
    constexpr unsigned revolutions = 40, times = 5000;
    Stream stream(revolutions);
    for (unsigned pass = 1; pass <= revolutions; ++pass)
        for (unsigned k = 0; k < times; ++k) {
            FoundId id;
            // The last reading lies at 10 + 4999 * 33 = 164977, still inside its revolution. Built
            // without id(), these readings have no data marks.
            id.mark.field = (pass - 1) * revolution + 10 + k * 33;
            id.id = {1, 0, 1, 0};
            id.crcGood = true;
            stream.fields.ids.push_back(id);
        }
    const Grouped group = grouped({&stream});
    const std::vector<SectorFields>& sectors = group.sectors;
    ASSERT_EQ(sectors.size(), times);
    for (const SectorFields& sector : sectors) ASSERT_EQ(sector.copies.size(), revolutions);
    EXPECT_LT(sectors.front().angle, sectors.back().angle);
}

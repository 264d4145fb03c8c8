#include "host/flux/track_encoder.h"

#include "host/flux/floppy_crc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The data byte of the sixteen cells at at: every second cell, from the second.
std::uint8_t byteAt(const std::vector<std::uint8_t>& cells, std::size_t at) {
    std::uint8_t byte = 0;
    for (std::size_t bit = 0; bit < 8; ++bit) byte = static_cast<std::uint8_t>(byte << 1 | cells[at + 2 * bit + 1]);
    return byte;
}

std::uint16_t wordAt(const std::vector<std::uint8_t>& cells, std::size_t at) {
    std::uint16_t word = 0;
    for (std::size_t bit = 0; bit < 16; ++bit) word = static_cast<std::uint16_t>(word << 1 | cells[at + bit]);
    return word;
}

TrackRecord n5200Track(unsigned cylinder, unsigned head) {
    TrackRecord track;
    for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record)
        track.sectors.push_back(n5200Sector(cylinder, head, record, static_cast<std::uint8_t>(record * 7)));
    return track;
}

}  // namespace

// Gap 4a, the index mark, gap 1, and per sector its ID, gap 2, the data
// field and gap 3, in the bytes a controller formats: the fields lie where
// the layout puts them and hold what the sector holds.
TEST(TrackEncoder, laysTheFieldsWhereAControllerFormatsThem) {
    struct Case {
        const char* what;
        unsigned cylinder, head;
        Recording recording;
        std::size_t firstId;    // the byte of the first ID's C
        std::size_t perSector;  // bytes from one ID to the next
        std::size_t idToData;   // bytes from an ID's C to its data's first byte
    };
    for (const Case& c : {Case{"FM", 0, 0, Recording::Fm, 40 + 6 + 1 + 26 + 6 + 1, 188, 4 + 2 + 11 + 6 + 1},
                          Case{"MFM", 5, 1, Recording::Mfm, 80 + 12 + 4 + 50 + 12 + 4, 372, 4 + 2 + 22 + 12 + 4}}) {
        SCOPED_TRACE(c.what);
        const TrackRecord track = n5200Track(c.cylinder, c.head);
        const EncodedTrack encoded = encodeTrack(track, c.recording);
        EXPECT_EQ(encoded.cells.size(), trackLayoutOf(c.recording).trackBytes * 16);
        EXPECT_EQ(encoded.sectorsWritten, 26u);
        for (std::size_t index = 0; index < track.sectors.size(); ++index) {
            const SectorRecord& sector = track.sectors[index];
            const EncodedSector& place = encoded.sectors[index];
            EXPECT_EQ(place.idAt, (c.firstId + index * c.perSector) * 16) << index;
            EXPECT_EQ(place.dataAt, place.idAt + c.idToData * 16) << index;
            const std::uint8_t id[] = {byteAt(encoded.cells, place.idAt), byteAt(encoded.cells, place.idAt + 16),
                                       byteAt(encoded.cells, place.idAt + 32), byteAt(encoded.cells, place.idAt + 48)};
            EXPECT_EQ(std::vector<std::uint8_t>(id, id + 4),
                      (std::vector<std::uint8_t>{sector.cylinder, sector.head, sector.record, sector.sizeCode}));
            const auto recordedId = static_cast<std::uint16_t>(byteAt(encoded.cells, place.idAt + 64) << 8 |
                                                               byteAt(encoded.cells, place.idAt + 80));
            EXPECT_EQ(recordedId, floppyCrc(id, crcAfterMark(c.recording, floppyMark::id)));
            std::vector<std::uint8_t> data;
            for (std::size_t at = 0; at < sector.data.size(); ++at) data.push_back(byteAt(encoded.cells, place.dataAt + 16 * at));
            EXPECT_EQ(data, sector.data) << index;
        }
    }
}

// Outside the marks every clock follows the recording's rule: FM clocks all
// 1 but in the marks' own clocks; in MFM no two transitions touch, none is
// more than four cells from the next, and the A1 sync with its missing clock
// comes three times before each field and nowhere else.
TEST(TrackEncoder, keepsTheClockRuleBetweenTheMarks) {
    {
        const EncodedTrack fm = encodeTrack(n5200Track(0, 0), Recording::Fm);
        std::size_t missingClocks = 0;
        for (std::size_t at = 0; at < fm.cells.size(); at += 2) missingClocks += fm.cells[at] == 0 ? 1 : 0;
        // The index mark's clock D7 lacks two, each of the 52 fields' C7 three.
        EXPECT_EQ(missingClocks, 2u + 52u * 3u);
    }
    const EncodedTrack mfm = encodeTrack(n5200Track(5, 1), Recording::Mfm);
    std::size_t longRuns = 0, touching = 0, syncs = 0, indexSyncs = 0;
    std::size_t zeros = 0;
    for (std::size_t at = 0; at < mfm.cells.size(); ++at) {
        if (mfm.cells[at] == 0) {
            ++zeros;
            continue;
        }
        if (at > 0 && mfm.cells[at - 1] == 1) ++touching;
        if (zeros > 3 && at > 0) ++longRuns;
        zeros = 0;
    }
    for (std::size_t at = 0; at + 16 <= mfm.cells.size(); ++at) {
        const std::uint16_t word = wordAt(mfm.cells, at);
        if (word == 0x4489) ++syncs;
        if (word == 0x5224) ++indexSyncs;
    }
    EXPECT_EQ(touching, 0u);
    EXPECT_EQ(longRuns, 0u);
    EXPECT_EQ(syncs, 3u * 52u);
    EXPECT_GE(indexSyncs, 3u);
}

// A track never formatted has no mark a reader could take for a sector;
// a track too full for one turn keeps the sectors that fit.
TEST(TrackEncoder, writesNoMarkOnABlankTrackAndStopsAtTheEndOfTheTurn) {
    const EncodedTrack blank = encodeTrack(TrackRecord{}, Recording::Mfm);
    EXPECT_EQ(blank.cells.size(), mfmTrackLayout.trackBytes * 16);
    for (std::size_t at = 0; at + 16 <= blank.cells.size(); ++at) ASSERT_NE(wordAt(blank.cells, at), 0x4489) << at;

    TrackRecord crowded = n5200Track(3, 0);
    for (unsigned record = 27; record <= 40; ++record) crowded.sectors.push_back(n5200Sector(3, 0, record, 0xE5));
    ASSERT_FALSE(trackFits(crowded, Recording::Mfm));
    const EncodedTrack cut = encodeTrack(crowded, Recording::Mfm);
    EXPECT_EQ(cut.cells.size(), mfmTrackLayout.trackBytes * 16);
    // 146 bytes before the first sector, 372 each: 27 fit in 10,416.
    EXPECT_EQ(cut.sectorsWritten, 27u);
    EXPECT_TRUE(trackFits(n5200Track(3, 0), Recording::Mfm));
}

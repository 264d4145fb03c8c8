/*
 * Checks that findFields gives the IDs and data marks of a track from its flux, and what it does
 * with misread IDs, marks inside data and fields that cross the index. A model disk is encoded to
 * flux, or to cells that a test alters before fluxOf plays them. Found then runs a steady clock
 * over the capture and finds the fields in the cells it recovered. Tests read sector bytes back
 * through the clock's stream, at the places the found marks give.
 */
#include "host/flux/field_finder.h"

#include "doubles/flux_encoder.h"
#include "host/flux/cell_length.h"
#include "host/flux/clock_recovery.h"
#include "host/flux/floppy_crc.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The generator has a fixed seed, so each run sees the same data. Random bytes make it show when a
// mark leads to the wrong sector's field, which a uniform fill would hide.
DiskModel randomDisk() {
    DiskModel disk = formattedN5200Disk(0x00);
    std::mt19937 random(23);
    for (unsigned cylinder = 0; cylinder < 2; ++cylinder)
        for (unsigned head = 0; head < 2; ++head)
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors)
                for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random());
    // One deleted sector on a track the first test reads, so that both kinds of data mark occur
    // there.
    disk.sector(1, 0, 6)->deleted = true;
    return disk;
}

// The fields a steady clock finds in a capture.
struct Found {
    // Kept beside the fields because their places are cells of this clock's stream.
    ClockRecovery clock;
    FoundFields fields;

    Found(const FluxTrackCapture& capture, Recording recording)
        : clock(capture, recording, steadyClock, cellLengthOf(capture, recording).ticks) {
        // The order matters: fieldsEnd works on the cells of the first round, and findFields must
        // run after readTo has added those past it, or a field across the index would be cut
        // short.
        clock.readOnceRound();
        if (capture.repeats) clock.readTo(fieldsEnd(clock.stream(), recording));
        fields = findFields(clock.stream(), recording);
    }
};

// The flux of cells as a drive reads them, one revolution.
FluxTrackCapture fluxOf(const std::vector<std::uint8_t>& cells) {
    FluxTrackCapture capture;
    FluxPlayback playback({}, 1000.0, 25.0, 2, 1);
    // The two index entries, 0 before playing and the interval count after it, enclose all the
    // flux as one revolution.
    capture.indexAt.push_back(0);
    playback.play(cells, 0, 0, 0, capture.intervals);
    capture.indexAt.push_back(capture.intervals.size());
    return capture;
}

// Writes the cells of an MFM ID field (its syncs, mark, C H R N and CRC)
// over cells from at on.
void writeIdAt(std::vector<std::uint8_t>& cells, std::size_t at, std::array<std::uint8_t, 4> id) {
    std::vector<std::uint8_t> bytes(id.begin(), id.end());
    const std::uint16_t crc = floppyCrc(bytes, crcAfterMark(Recording::Mfm, floppyMark::id));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    bytes.push_back(static_cast<std::uint8_t>(crc));
    auto word = [&](std::uint16_t value) {
        for (int bit = 15; bit >= 0; --bit) cells[at++] = (value >> bit) & 1;
    };
    // Written as a raw word, since this sync breaks the clock rule that the loop below applies.
    for (int sync = 0; sync < 3; ++sync) word(0x4489);
    // The mark goes in after the CRC is worked out, because crcAfterMark already accounts for it
    // and it would otherwise count twice.
    bytes.insert(bytes.begin(), floppyMark::id);
    bool before = true;  // the last bit of A1
    for (const std::uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) {
            const bool data = (byte >> bit & 1) != 0;
            // A clock is set just between two 0 bits, and before carries over from byte to byte.
            // The mark 0xFE ends in 0, so a following 0x01 starts with a clock of 1.
            cells[at++] = !before && !data;
            cells[at++] = data;
            before = data;
        }
}

}  // namespace

TEST(FieldFinder, givesEachIdWithItsBytesCrcAndDataMarkAndWhereInTheFluxItWas) {
    const DiskModel disk = randomDisk();
    for (const auto& [cylinder, head] : {std::pair{0u, 0u}, std::pair{1u, 0u}}) {
        const Recording recording = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
        SCOPED_TRACE(recording == Recording::Fm ? "FM" : "MFM");
        const FluxTrackCapture capture = encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, FluxEncoding{});
        const Found found(capture, recording);
        const std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
        ASSERT_EQ(found.fields.ids.size(), sectors.size());
        EXPECT_EQ(found.fields.dataMarks.size(), sectors.size());
        for (std::size_t k = 0; k < sectors.size(); ++k) {
            const FoundId& id = found.fields.ids[k];
            const SectorRecord& sector = sectors[k];
            EXPECT_TRUE(id.crcGood);
            EXPECT_EQ(id.id, (std::array<std::uint8_t, 4>{sector.cylinder, sector.head, sector.record, sector.sizeCode}));
            ASSERT_TRUE(id.dataMark);
            // dataMark is an index into dataMarks, not a pointer, and is empty when an ID has no
            // mark.
            const FoundMark& data = found.fields.dataMarks[*id.dataMark];
            EXPECT_EQ(data.kind, sector.deleted ? FieldKind::deletedData : FieldKind::data);
            std::vector<std::uint8_t> bytes(sector.data.size());
            found.clock.stream().bytesAt(data.field, bytes);
            EXPECT_EQ(bytes, sector.data);
            // The anchor: the transition the mark's pattern ends in, the mark byte
            // between it and an MFM field.
            EXPECT_EQ(data.field - data.anchorCell, recording == Recording::Mfm ? 17u : 0u);
            EXPECT_TRUE(found.clock.stream().cellAt(data.anchorCell));
            EXPECT_LT(data.interval, capture.intervals.size());
            EXPECT_GT(data.scale, 0.0);
        }
    }
}

TEST(FieldFinder, anIdReadWrongHidesNoMarkBehindIt) {
    // Its N byte reads 7: a 16 KB field, were it believed, over the next 16 sectors.
    const DiskModel disk = randomDisk();
    FluxEncoding encoding;
    encoding.faults = {{FluxFault::Kind::idSizeSeven, 3, -1}};
    const Found found(encodeFluxTrack(*disk.track(1, 1), 1, 1, encoding), Recording::Mfm);
    ASSERT_EQ(found.fields.ids.size(), 26u);
    for (const FoundId& id : found.fields.ids) {
        SCOPED_TRACE(unsigned{id.id[2]});
        // Record 3 alone fails its CRC, yet it still has to be given, with its data mark.
        EXPECT_EQ(id.crcGood, id.id[2] != 3);
        EXPECT_TRUE(id.dataMark);
    }
    // Shows that the fault really reached the N byte.
    EXPECT_EQ(found.fields.ids[2].id[3], 7);
}

TEST(FieldFinder, whatLooksLikeAnIdInsideTheDataOfAnIdReadRightIsData) {
    DiskModel disk = randomDisk();
    std::vector<std::uint8_t> cells = encodeTrackCells(*disk.track(1, 1), Recording::Mfm);
    // The data fields of sectors 4 and 11, each with an ID field written
    // into its middle; sector 11's own ID reads wrong.
    const Found clean(fluxOf(cells), Recording::Mfm);
    const FoundMark& data4 = clean.fields.dataMarks[*clean.fields.ids[3].dataMark];
    const FoundMark& data11 = clean.fields.dataMarks[*clean.fields.ids[10].dataMark];
    // At 16 cells a byte this starts at byte 100 of the data and ends at byte 110, well inside the
    // 256. Places from the clean reading serve as indexes into cells, so the two must agree cell
    // for cell.
    writeIdAt(cells, data4.field + 16 * 100, {1, 1, 77, 1});
    writeIdAt(cells, data11.field + 16 * 100, {1, 1, 88, 1});
    const std::size_t id11 = clean.fields.ids[10].mark.field;
    // C and H take the first 32 cells of the ID and each data bit follows its clock, so this is
    // the top bit of R.
    cells[id11 + 16 * 2 + 1] ^= 1;  // a data bit of R, its CRC now wrong
    cells[id11 + 16 * 2] = 0;       // and its clock, as the rule has it
    const Found found(fluxOf(cells), Recording::Mfm);
    std::vector<unsigned> records;
    for (const FoundId& id : found.fields.ids)
        if (id.crcGood) records.push_back(id.id[2]);
    // Sector 4's ID reads right, so its data field is skipped over; sector 11's does not, so the
    // ID inside its data is found.
    EXPECT_EQ(std::count(records.begin(), records.end(), 77u), 0);
    EXPECT_EQ(std::count(records.begin(), records.end(), 88u), 1);
    EXPECT_EQ(records.size(), 26u);  // 25 of the track's and the one inside sector 11
}

TEST(FieldFinder, aRepeatingCaptureGivesItsIdsOnceAndTheFieldAcrossTheIndexWhole) {
    const DiskModel disk = randomDisk();
    FluxEncoding encoding;
    encoding.repeats = true;
    encoding.acrossIndex = 26;
    const Found found(encodeFluxTrack(*disk.track(1, 0), 1, 0, encoding), Recording::Mfm);
    const CellStream& cells = found.clock.stream();
    // The cells read again past the repeat must not give sector 1 or others a second time.
    ASSERT_EQ(found.fields.ids.size(), 26u);
    const FoundId& last = found.fields.ids.back();
    EXPECT_EQ(last.id[2], 26);
    ASSERT_TRUE(last.dataMark);
    const FoundMark& data = found.fields.dataMarks[*last.dataMark];
    std::vector<std::uint8_t> bytes(256);
    cells.bytesAt(data.field, bytes);
    EXPECT_EQ(bytes, disk.track(1, 0)->sectors.back().data);
    // Makes sure the case is the one meant: the 4096 cells of the field do run past the start of
    // the repeat.
    EXPECT_GT(data.field + 256 * 16, cells.repeatStart);
}

TEST(FieldFinder, anIdWhoseFieldTheCaptureCutsOffIsNotGiven) {
    const DiskModel disk = randomDisk();
    FluxEncoding encoding;
    encoding.acrossIndex = 26;
    const FluxTrackCapture capture = encodeFluxTrack(*disk.track(1, 0), 1, 0, encoding);
    const Found found(capture, Recording::Mfm);
    // Without repeats the clock reads one round and no further, so sector 26 is left out as a
    // whole and the list ends with 25.
    EXPECT_EQ(found.fields.ids.size(), 25u);
    EXPECT_EQ(found.fields.ids.back().id[2], 25);
}

/*
 * Checks how IMD disk images are parsed, read, written, encoded and refused. Tests describe a disk
 * as track and sector structs, turn that into file bytes with a small writer of their own, and
 * compare the result with what the image class, the drive BIOS or the file on disk holds. Write
 * tests edit the same description the way the write should change it and build it again, so the
 * expected file is compared whole. BIOS tests insert the opened image into drive 0, while model
 * tests hand the bytes straight to the image class. Positions in the fixture matter: on cylinder 1
 * head 0 the first nine sectors have a record type equal to their index, one less than their
 * record number.
 */
#include "host/formats/imd_image.h"

#include "doubles/bios_calls.h"
#include "host/formats/d88_image.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/image_refusal.h"
#include "host/images/open_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// IMD files written byte by byte from a description, apart from the code
// under test, so the tests say exactly which bytes a file holds.
struct SectorRecordBytes {
    std::uint8_t record = 1;
    std::uint8_t type = imdType::normal;
    std::vector<std::uint8_t> data;  // the whole sector; one byte for a packed type; none for type 0
};

// One track record as it will stand in the file. Nothing here is checked or derived: values out of
// range go into the file as given, which the refusal tests depend on.
struct TrackBytes {
    std::uint8_t mode = 3;
    std::uint8_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint8_t sizeCode = 1;
    std::vector<SectorRecordBytes> sectors;
    // A map holds one byte per sector, in the order of the sectors. The writer does not compare
    // the lengths, so a map of another length would shift every byte behind it.
    std::vector<std::uint8_t> cylinderMap;  // empty: none
    std::vector<std::uint8_t> headMap;
};

// The text is 60 bytes long, 31 in the first line and 29 in the second. The 0x1A therefore lands
// at offset 60 and the first track record at 61, the 0x3D that the refusal messages quote.
// Changing the text changes those offsets.
const std::string header = "IMD 1.18: 01/02/1986 10:20:30\r\nRescued from box 7, disk 3.\r\n";

// Writes the text, the 0x1A that ends it, and then the tracks in the order given, neither sorted
// nor checked for repeats. An empty track list gives a file that ends at the 0x1A.
std::vector<std::uint8_t> buildImd(const std::vector<TrackBytes>& tracks, const std::string& text = header) {
    std::vector<std::uint8_t> file(text.begin(), text.end());
    file.push_back(0x1A);
    for (const TrackBytes& track : tracks) {
        file.push_back(track.mode);
        file.push_back(track.cylinder);
        // The head byte also says which maps follow: 0x80 for the cylinder map, 0x40 for the head
        // map. Head 1 with both maps gives 0x01 | 0x80 | 0x40 = 0xC1. A reader has no other sign
        // of them, so the flags must follow from the same vectors that are written below.
        file.push_back(static_cast<std::uint8_t>(track.head | (track.cylinderMap.empty() ? 0 : 0x80) |
                                                 (track.headMap.empty() ? 0 : 0x40)));
        file.push_back(static_cast<std::uint8_t>(track.sectors.size()));
        file.push_back(track.sizeCode);
        // The record numbers of the whole track come first, then the maps, and only then the
        // sector data. The data cannot be written in this same loop.
        for (const SectorRecordBytes& sector : track.sectors) file.push_back(sector.record);
        file.insert(file.end(), track.cylinderMap.begin(), track.cylinderMap.end());
        file.insert(file.end(), track.headMap.begin(), track.headMap.end());
        for (const SectorRecordBytes& sector : track.sectors) {
            // Each sector's data is led by its type byte. Type 0 is that byte alone, a packed type
            // is two bytes, and a full 256-byte sector takes 257.
            file.push_back(sector.type);
            file.insert(file.end(), sector.data.begin(), sector.data.end());
        }
    }
    return file;
}

// A track of 26 sectors in the pattern, 1 to 26 in order.
TrackBytes patternTrack(std::uint8_t mode, std::uint8_t cylinder, std::uint8_t head, std::uint8_t sizeCode) {
    // Both maps start empty, so the sector IDs take the track's own cylinder and head unless a
    // test fills the maps in.
    TrackBytes track{mode, cylinder, head, sizeCode, {}, {}, {}};
    for (std::uint8_t record = 1; record <= 26; ++record)
        track.sectors.push_back({record, imdType::normal, sectorPattern(cylinder, head, record, 128u << sizeCode)});
    return track;
}

// Gives each packed type a fill of its own, 0x42 for type 2 up to 0x48 for type 8, so data taken
// from the wrong packed sector shows up as a wrong byte.
constexpr std::uint8_t fillOf(std::uint8_t type) { return static_cast<std::uint8_t>(0x40 + type); }
// The packed types are 2, 4, 6 and 8, each one above the full-length type with the same marks.
// Type 0 is even too and has to be ruled out by hand, since it carries no data at all.
bool packed(std::uint8_t type) { return type != 0 && type % 2 == 0; }

// The fixture disk:
//   cylinder 0 head 0: FM 500 kbps, 128-byte sectors
//   cylinder 0 head 1: MFM 500 kbps, sector 1 to 26 interleaved 2:1
//   cylinder 1 head 0: MFM, sector R of 1-9 of record type R-1 (packed ones filled with 0x40 + type)
//   cylinder 1 head 1: MFM 250 kbps, cylinder and head maps: sector 5's ID says C9 H0
//   cylinder 2 head 0: FM 300 kbps with 256-byte sectors, the other density for an N5200 track
//   cylinder 2 head 1: not in the file
std::vector<TrackBytes> fixtureTracks() {
    // The order of these tracks is relied on below: tests edit tracks[2] for cylinder 1 head 0 and
    // tracks[3] for cylinder 1 head 1.
    std::vector<TrackBytes> tracks;
    tracks.push_back(patternTrack(0, 0, 0, 0));

    TrackBytes interleaved = patternTrack(3, 0, 1, 1);
    std::vector<SectorRecordBytes> order;
    // Even slots take records 1 to 13 and odd slots 14 to 26. Slot 0 takes index 0 (record 1),
    // slot 1 index 13 (record 14), slot 2 index 1 (record 2), and slot 25 index 12 + 13 = 25
    // (record 26).
    for (std::uint8_t slot = 0; slot < 26; ++slot) order.push_back(interleaved.sectors[slot / 2 + (slot % 2) * 13]);
    interleaved.sectors = order;
    tracks.push_back(interleaved);

    TrackBytes types = patternTrack(3, 1, 0, 1);
    // Sectors 10 to 26 keep the normal type, so the track also has plain records behind the
    // special ones.
    for (std::uint8_t type = 0; type <= 8; ++type) {
        SectorRecordBytes& sector = types.sectors[type];
        sector.type = type;
        if (type == 0) sector.data.clear();
        else if (packed(type)) sector.data = {fillOf(type)};
    }
    tracks.push_back(types);

    TrackBytes maps = patternTrack(5, 1, 1, 1);
    // Both maps first repeat the physical position for every sector, then index 4, which is record
    // 5, is given an ID that disagrees with it. The other 25 sectors must still be found under
    // cylinder 1 head 1.
    maps.cylinderMap.assign(26, 1);
    maps.headMap.assign(26, 1);
    maps.cylinderMap[4] = 9;
    maps.headMap[4] = 0;
    tracks.push_back(maps);

    tracks.push_back(patternTrack(1, 2, 0, 1));
    return tracks;
}

// Puts the file bytes on disk in a folder of its own, opens them as a drive image and inserts that
// into drive 0, so a test can make BIOS calls and look at the file behind them.
class ImdRig {
public:
    explicit ImdRig(const std::vector<std::uint8_t>& file, OpenOptions options = {}) {
        writeFileBytes(path, file);
        bios.insert(0, openDriveImage(path, options));
    }
    // Drive 0 is given a null image before the file is opened again, so later reads come from what
    // the file holds and not from the model kept in memory. The default options are used here,
    // whatever the constructor was given.
    void reopen() {
        bios.insert(0, nullptr);
        bios.insert(0, openDriveImage(path, OpenOptions{}));
    }
    const DiskModel& disk() const { return bios.image(0)->disk(); }

    // The order of these members matters. The path is built from the folder, so the folder must
    // come first, and members are destroyed in reverse, so the drive and its image go before the
    // folder.
    TemporaryFolder folder;
    std::string path = folder.file("disk.imd");
    ImageDiskBios bios;
};

constexpr std::uint8_t readFm = 0x16;
constexpr std::uint8_t readMfm = 0x56;
constexpr std::uint8_t diagnosticMfm = 0x52;
constexpr std::uint8_t writeMfm = 0x55;
constexpr std::uint8_t writeDeletedMfm = 0x59;
// Differs from all the packed fills, so a buffer that was not written can be told from one that
// was.
constexpr std::uint8_t untouched = 0xEE;
// This and the next marker are negative so that they cannot be mistaken for a fill byte, which
// lies in 0 to 255.
constexpr int moved = -1;    // the sector's pattern lands in the buffer
constexpr int nothing = -2;  // the buffer stays as it was

struct ReadCase {
    // Becomes part of the test's name, so it must be unique within the suite and made of letters,
    // digits or underscores.
    const char* label;
    std::uint8_t command;
    unsigned cylinder, head, record, sizeCode;
    std::uint16_t length;
    std::uint8_t wantResult;
    int wantData;  // moved, nothing, or the fill byte the whole length holds
};

class ImdRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ImdRead, answersAsTheRecordSays) {
    const ReadCase& c = GetParam();
    ImdRig rig(buildImd(fixtureTracks()));
    std::vector<std::uint8_t> buffer(300, untouched);
    // Starting from a longer buffer and shrinking it keeps 0xEE in every byte. The lengths used
    // are at most 256; one above 300 would add zeros, and the comparison with the untouched byte
    // would fail.
    buffer.resize(c.length);
    EXPECT_EQ(rig.bios.call(sectorCall(c.command, c.cylinder, c.head, c.record, buffer, c.sizeCode)), c.wantResult);
    // The contents are checked for failing calls as well. A data error still delivers the sector's
    // bytes, while a missing ID, track or data field must leave the buffer alone.
    for (std::size_t at = 0; at < buffer.size(); ++at) {
        int want = untouched;
        if (c.wantData == moved) want = patternByte(c.cylinder, c.head, c.record, at);
        else if (c.wantData >= 0) want = c.wantData;
        ASSERT_EQ(buffer[at], want) << "buffer byte " << at;
    }
}

// The results fall into groups: 0x10 for deleted data, 0xB0 for a data error, which wins over the
// deleted mark in types 7 and 8, 0xC0 when no ID on the track matches, 0xE0 when the track has
// nothing in the requested density, and 0xF0 when the ID has no data field. Only the density has
// to match, not the data rate: an FM read succeeds on the mode 1 track, and an MFM read there gets
// 0xE0.
INSTANTIATE_TEST_SUITE_P(
    Fixture, ImdRead,
    ::testing::Values(
        ReadCase{"fmSector", readFm, 0, 0, 7, 0, 128, 0x00, moved},
        ReadCase{"interleavedTrackFindsEachRecord", readMfm, 0, 1, 14, 1, 256, 0x00, moved},
        ReadCase{"interleavedTrackLastRecord", readMfm, 0, 1, 26, 1, 256, 0x00, moved},
        ReadCase{"type0UnavailableMovesNothing", readMfm, 1, 0, 1, 1, 256, 0xF0, nothing},
        ReadCase{"type0DiagnosticMovesNothing", diagnosticMfm, 1, 0, 1, 1, 256, 0xF0, nothing},
        ReadCase{"type1Normal", readMfm, 1, 0, 2, 1, 256, 0x00, moved},
        ReadCase{"type2PackedIsItsFill", readMfm, 1, 0, 3, 1, 256, 0x00, fillOf(2)},
        ReadCase{"type3Deleted", readMfm, 1, 0, 4, 1, 256, 0x10, moved},
        ReadCase{"type4PackedDeleted", readMfm, 1, 0, 5, 1, 256, 0x10, fillOf(4)},
        ReadCase{"type5DataError", readMfm, 1, 0, 6, 1, 256, 0xB0, moved},
        ReadCase{"type5DiagnosticHandsTheDataBack", diagnosticMfm, 1, 0, 6, 1, 256, 0xB0, moved},
        ReadCase{"type6PackedDataError", diagnosticMfm, 1, 0, 7, 1, 256, 0xB0, fillOf(6)},
        ReadCase{"type7DeletedDataError", diagnosticMfm, 1, 0, 8, 1, 256, 0xB0, moved},
        ReadCase{"type8PackedDeletedDataError", readMfm, 1, 0, 9, 1, 256, 0xB0, fillOf(8)},
        ReadCase{"shortLength", readMfm, 1, 0, 3, 1, 100, 0x00, fillOf(2)},
        ReadCase{"recordNotOnTheTrack", readMfm, 1, 0, 27, 1, 256, 0xC0, nothing},
        ReadCase{"wrongSizeCode", readMfm, 1, 0, 2, 0, 256, 0xC0, nothing},
        ReadCase{"cylinderMapGivesTheId", readMfm, 1, 1, 5, 1, 256, 0xC0, nothing},
        ReadCase{"headMapKeepsTheOtherSectors", readMfm, 1, 1, 6, 1, 256, 0x00, moved},
        ReadCase{"mfmRequestOnTheFmTrack", readMfm, 0, 0, 1, 0, 128, 0xE0, nothing},
        ReadCase{"mfmRequestOnAnFmTrackOfAnotherRate", readMfm, 2, 0, 1, 1, 256, 0xE0, nothing},
        ReadCase{"fmRequestOnAnFmTrackOfAnotherRate", 0x16, 2, 0, 1, 1, 256, 0x00, moved},
        ReadCase{"fmRequestOnAnMfmTrack", readFm, 1, 0, 2, 1, 256, 0xE0, nothing},
        ReadCase{"trackNotInTheFile", readMfm, 2, 1, 1, 1, 256, 0xE0, nothing},
        ReadCase{"trackPastTheDisk", readMfm, 77, 0, 1, 1, 256, 0xE0, nothing}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.label); });

TEST(ImdImage, modelCarriesTheIdsDensitiesAndModes) {
    const ImdImage image("disk.imd", buildImd(fixtureTracks()));
    EXPECT_EQ(image.name(), "IMD");
    EXPECT_FALSE(image.fileWriteProtected());
    EXPECT_EQ(image.headerText(), header);
    // The file ends at cylinder 2, yet the model has the full 77 cylinders, so a track that is not
    // in the file can be asked for and is simply empty.
    EXPECT_EQ(image.disk().cylinders(), 77u);

    const TrackRecord& interleaved = *image.disk().track(0, 1);
    ASSERT_EQ(interleaved.sectors.size(), 26u);
    // Sectors stay in the order of the file. They are not sorted by record number, so an index is
    // a position on the track.
    EXPECT_EQ(interleaved.sectors[0].record, 1);
    EXPECT_EQ(interleaved.sectors[1].record, 14);
    EXPECT_EQ(interleaved.sectors[2].record, 2);

    const SectorRecord& mapped = image.disk().track(1, 1)->sectors[4];
    EXPECT_EQ(std::vector<int>({mapped.cylinder, mapped.head, mapped.record, mapped.sizeCode}),
              std::vector<int>({9, 0, 5, 1}));
    EXPECT_EQ(image.disk().track(1, 1)->sectors[5].head, 1);
    EXPECT_EQ(image.disk().track(0, 0)->sectors[0].recording, Recording::Fm);
    EXPECT_EQ(image.disk().track(2, 0)->sectors[0].recording, Recording::Fm);
    EXPECT_EQ(image.disk().track(1, 1)->sectors[0].recording, Recording::Mfm);
    EXPECT_TRUE(image.disk().track(2, 1)->sectors.empty());
    EXPECT_EQ(image.trackMode(1, 1), 5);
    EXPECT_EQ(image.trackMode(2, 0), 1);
    // Here the index serves as the expected type. Packed sectors must be expanded to 256 bytes in
    // the model, and type 0 must have no data.
    for (std::uint8_t type = 0; type <= 8; ++type) {
        EXPECT_EQ(image.sectorType(1, 0, type), type);
        const SectorRecord& sector = image.disk().track(1, 0)->sectors[type];
        // The type is widened to int for the message because a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(sector.deleted, type == 3 || type == 4 || type == 7 || type == 8) << "type " << int{type};
        EXPECT_EQ(sector.data.size(), type == 0 ? 0u : 256u) << "type " << int{type};
    }
}

TEST(ImdImage, cylindersPastTheN5200DiskAreKept) {
    // Cylinder 80 is the only track in the file, so the model must grow to 81 cylinders, counting
    // from 0, instead of stopping at 77.
    TrackBytes far = patternTrack(3, 80, 1, 1);
    const ImdImage image("disk.imd", buildImd({far}));
    EXPECT_EQ(image.disk().cylinders(), 81u);
    ASSERT_EQ(image.disk().track(80, 1)->sectors.size(), 26u);
    EXPECT_EQ(image.disk().track(80, 1)->sectors[3].data, sectorPattern(80, 1, 4, 256));
}

TEST(ImdImage, headerAloneIsABlankDisk) {
    const ImdImage image("disk.imd", buildImd({}));
    EXPECT_EQ(image.disk().cylinders(), 77u);
    EXPECT_TRUE(image.disk().track(0, 0)->sectors.empty());
}

// Every record type, written over with data or deleted data, that stays
// its fill or not: the record becomes what the write makes of it and every
// other byte of the file stays.
struct WriteCase {
    std::uint8_t oldType;
    bool deleted;
    bool sameAsFill;  // the new bytes are the packed sector's fill throughout
    std::uint8_t wantType;
};

class ImdWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ImdWrite, replacesOnlyThatRecord) {
    const WriteCase& c = GetParam();
    std::vector<TrackBytes> tracks = fixtureTracks();
    // Runs one write in the order a drive needs: ask whether it can be stored, encode the new
    // file, then commit. Encoding leaves the image as it was; only the commit makes it report the
    // new data.
    ImdImage image("disk.imd", buildImd(tracks));
    const std::size_t index = c.oldType;  // sector R = type + 1 has that type
    std::vector<std::uint8_t> data(256, c.sameAsFill ? fillOf(c.oldType) : 0x5C);
    // One odd byte keeps new data from being uniform, so a result that packs it would be caught.
    // For the fill cases the data stays uniform.
    data[200] = c.sameAsFill ? data[200] : 0x5D;
    SectorWrite write{1, 0, index, data, c.deleted};
    ASSERT_EQ(image.cannotStore(write), "");

    SectorRecordBytes& want = tracks[2].sectors[index];
    want.type = c.wantType;
    // The expected record is one byte if the wanted type is packed and the whole sector otherwise.
    // Turning type 2 into type 1 thus makes the file 255 bytes longer, and type 0 into type 1
    // makes it 256 longer.
    want.data = packed(c.wantType) ? std::vector<std::uint8_t>{data[0]} : data;
    const std::vector<std::uint8_t> wantFile = buildImd(tracks);
    std::vector<std::uint8_t> written = image.encodeWith(write);
    ASSERT_TRUE(written == wantFile) << "the file holds other bytes than the write should leave";

    image.commit(write, written);
    EXPECT_EQ(image.sectorType(1, 0, index), c.wantType);
    const SectorRecord& sector = image.disk().track(1, 0)->sectors[index];
    EXPECT_EQ(sector.data, data);
    EXPECT_EQ(sector.deleted, c.deleted);
    // The old error must be gone as well: a sector that had type 5 to 8 now answers 0x00, or 0x10
    // when written as deleted.
    EXPECT_EQ(sector.readResult(), c.deleted ? 0x10 : 0x00);

    // What the image says after the write is what the file says.
    const ImdImage reread("disk.imd", wantFile);
    // Every track of the fixture is compared, along with the empty one at cylinder 2 head 1, so a
    // commit that disturbs a neighbouring sector is noticed.
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            const auto& a = image.disk().track(cylinder, head)->sectors;
            const auto& b = reread.disk().track(cylinder, head)->sectors;
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].data, b[i].data);
                EXPECT_EQ(a[i].status, b[i].status);
                EXPECT_EQ(image.sectorType(cylinder, head, i), reread.sectorType(cylinder, head, i));
            }
        }
    }
    // A second write behind the first lands where that record now is.
    const std::vector<std::uint8_t> more(256, 0x77);
    // Record 26 of cylinder 1 head 1 lies behind the record just changed. If that one grew, the
    // image must have moved its offsets along, or these bytes would land in the wrong place.
    SectorWrite later{1, 1, 25, more, false};
    tracks[3].sectors[25].data = more;
    EXPECT_TRUE(image.encodeWith(later) == buildImd(tracks));
}

// The deleted mark of the result comes from the write alone, not from the old record: type 4
// written with its fill as plain data becomes type 2, and type 2 written as deleted becomes type
// 4.
INSTANTIATE_TEST_SUITE_P(
    Types, ImdWrite,
    ::testing::Values(
        // A write onto a sector without a data field gives it one.
        WriteCase{0, false, false, 1}, WriteCase{0, true, false, 3},
        WriteCase{1, false, false, 1}, WriteCase{1, true, false, 3},
        // A packed sector stays packed while the write is its fill throughout.
        WriteCase{2, false, true, 2}, WriteCase{2, true, true, 4}, WriteCase{2, false, false, 1},
        WriteCase{3, false, false, 1}, WriteCase{3, true, false, 3},
        WriteCase{4, false, true, 2}, WriteCase{4, true, false, 3},
        // A fresh data field has no CRC error.
        WriteCase{5, false, false, 1}, WriteCase{5, true, false, 3},
        WriteCase{6, false, true, 2}, WriteCase{6, true, true, 4}, WriteCase{6, false, false, 1},
        WriteCase{7, false, false, 1}, WriteCase{8, true, true, 4}, WriteCase{8, false, false, 1},
        // A record that was not packed is not packed by a write of one byte value.
        WriteCase{1, false, true, 1}, WriteCase{5, true, true, 3}),
    [](const ::testing::TestParamInfo<WriteCase>& info) {
        // Gives names such as type2DeletedSameBytes. The three parts are all the inputs of a case,
        // so two cases with the same inputs would clash.
        return "type" + std::to_string(info.param.oldType) + (info.param.deleted ? "Deleted" : "Data") +
               (info.param.sameAsFill ? "SameBytes" : "NewBytes");
    });

TEST(ImdImage, shortWriteKeepsTheRestOfTheSector) {
    std::vector<TrackBytes> tracks = fixtureTracks();
    ImdImage image("disk.imd", buildImd(tracks));
    // Onto a packed sector: its fill stays behind the written bytes.
    const std::vector<std::uint8_t> data(100, 0x31);
    SectorWrite write{1, 0, 2, data, false};
    std::vector<std::uint8_t> want(256, fillOf(2));
    std::fill_n(want.begin(), 100, 0x31);
    // The first 100 bytes are 0x31 and the other 156 are still 0x42. The sector is no longer
    // uniform and has to be stored in full.
    tracks[2].sectors[2] = {3, imdType::normal, want};
    EXPECT_TRUE(image.encodeWith(write) == buildImd(tracks));

    // Onto a sector without a data field: zeros behind them.
    SectorWrite onUnavailable{1, 0, 0, data, false};
    // The encoding above was not committed, so this write starts from the untouched fixture and
    // not from the expected track edited for the first part.
    image.commit(onUnavailable, image.encodeWith(onUnavailable));
    std::vector<std::uint8_t> fresh(256, 0x00);
    std::fill_n(fresh.begin(), 100, 0x31);
    EXPECT_EQ(image.disk().track(1, 0)->sectors[0].data, fresh);
    EXPECT_EQ(image.disk().track(1, 0)->sectors[0].status, 0x00);
}

// Through the BIOS the drive writes what a real one would, and each write
// is in the file, atomically, before it counts.
TEST(ImdDrive, writesReachTheFileAndSurviveAReopen) {
    std::vector<TrackBytes> tracks = fixtureTracks();
    ImdRig rig(buildImd(tracks));
    const std::vector<std::uint8_t> original = readFileBytes(rig.path);
    std::vector<std::uint8_t> buffer(256, 0x61);

    // Record 3 was packed and grows by 255 bytes, which moves record 8 behind it. The second write
    // therefore also shows that offsets are kept up to date between calls.
    ASSERT_EQ(rig.bios.call(sectorCall(writeDeletedMfm, 1, 0, 3, buffer, 1)), 0x00);
    ASSERT_EQ(rig.bios.call(sectorCall(writeMfm, 1, 0, 8, buffer, 1)), 0x00);
    tracks[2].sectors[2] = {3, imdType::deleted, buffer};
    tracks[2].sectors[7] = {8, imdType::normal, buffer};
    EXPECT_TRUE(readFileBytes(rig.path) == buildImd(tracks));
    // The copy beside the image holds the bytes from before the first write, even though two
    // writes have been made by now.
    EXPECT_TRUE(readFileBytes(rig.path + ".orig") == original);

    rig.reopen();
    std::vector<std::uint8_t> readBack(256, untouched);
    EXPECT_EQ(rig.bios.call(sectorCall(readMfm, 1, 0, 3, readBack, 1)), 0x10);
    EXPECT_EQ(readBack, buffer);
    EXPECT_EQ(rig.bios.call(sectorCall(readMfm, 1, 0, 8, readBack, 1)), 0x00);
    // Record 9 was not written and must still report its data error after the reopen.
    EXPECT_EQ(rig.bios.call(sectorCall(readMfm, 1, 0, 9, readBack, 1)), 0xB0);
}

TEST(ImdDrive, anUnavailableSectorTakesAWriteWhileMissingOnesRefuse) {
    ImdRig rig(buildImd(fixtureTracks()));
    const std::vector<std::uint8_t> original = readFileBytes(rig.path);
    std::vector<std::uint8_t> buffer(256, 0x61);
    // The first call names a track that has no sectors, the second a record whose ID says cylinder
    // 9 head 0. Neither may change the file.
    EXPECT_EQ(rig.bios.call(sectorCall(writeMfm, 2, 1, 1, buffer, 1)), 0xE0);
    EXPECT_EQ(rig.bios.call(sectorCall(writeMfm, 1, 1, 5, buffer, 1)), 0xC0);
    EXPECT_TRUE(readFileBytes(rig.path) == original);
    // The controller lays down a fresh data field behind the ID it found.
    EXPECT_EQ(rig.bios.call(sectorCall(writeMfm, 1, 0, 1, buffer, 1)), 0x00);
    std::vector<std::uint8_t> readBack(256, 0x00);
    // Read once from the image in memory and once more after the reopen, to show that both hold
    // the new data field.
    EXPECT_EQ(rig.bios.call(sectorCall(readMfm, 1, 0, 1, readBack, 1)), 0x00);
    EXPECT_EQ(readBack, buffer);
    rig.reopen();
    readBack.assign(256, 0x00);
    EXPECT_EQ(rig.bios.call(sectorCall(readMfm, 1, 0, 1, readBack, 1)), 0x00);
    EXPECT_EQ(readBack, buffer);
}

TEST(ImdDrive, failedReplaceLeavesFileAndImageAsTheyWere) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.imd");
    const std::vector<std::uint8_t> original = buildImd(fixtureTracks());
    writeFileBytes(path, original);
    // Must outlive the drive, since the open options carry a pointer to it. Being declared
    // earlier, it is destroyed later.
    FaultyFileSystem faulty;
    faulty.renameError = EIO;
    ImageDiskBios bios;
    bios.insert(0, openDriveImage(path, OpenOptions{.fileSystem = &faulty}));

    std::vector<std::uint8_t> buffer(256, 0x61);
    EXPECT_EQ(bios.call(sectorCall(writeMfm, 1, 0, 3, buffer, 1)), 0x40);
    EXPECT_NE(bios.lastHostError().find("cannot replace the image"), std::string::npos) << bios.lastHostError();
    EXPECT_TRUE(readFileBytes(path) == original);
    std::vector<std::uint8_t> readBack(256, untouched);
    // The sector still reads as its old fill, 0x42, so the image in memory was not changed ahead
    // of the failed file replacement.
    EXPECT_EQ(bios.call(sectorCall(readMfm, 1, 0, 3, readBack, 1)), 0x00);
    EXPECT_EQ(readBack, std::vector<std::uint8_t>(256, fillOf(2)));
}

// Damaged files are refused at open, the file and the fault named.
struct MalformedCase {
    const char* label;
    // A function rather than the bytes themselves, so each file is built when its test runs and
    // not when the cases are registered.
    std::function<std::vector<std::uint8_t>()> file;
    const char* wantReason;
};

class ImdMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(ImdMalformed, isRefusedWithTheFault) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.imd");
    writeFileBytes(path, GetParam().file());
    // The whole message is compared, path and prefix included, so any change in its wording has to
    // be made in the cases below too.
    EXPECT_EQ(imageErrorOf([&] { openDriveImage(path, OpenOptions{}); }),
              path + ": malformed IMD image: " + GetParam().wantReason);
}

// One MFM track of two sectors right after the header, whose 0x1A is at 60.
std::vector<std::uint8_t> oneTrack(std::function<void(TrackBytes&)> change = {}) {
    // The track header takes offsets 61 to 65 and the record numbers 66 and 67. Sector 1 takes 68
    // to 324, a type byte and 256 of data, and sector 2 takes 325 and 326, which makes 327 bytes.
    // The change is applied to the description before it is encoded, so it can shift these
    // offsets.
    TrackBytes track{
        3, 1, 0, 1, {{1, imdType::normal, sectorPattern(1, 0, 1, 256)}, {2, imdType::compressed, {0xE5}}}, {}, {}};
    if (change) change(track);
    return buildImd({track});
}

// Drops bytes from the end. The count must not exceed the file's size, or the unsigned subtraction
// wraps round.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> file, std::size_t less) {
    file.resize(file.size() - less);
    return file;
}

// The cuts are counted back from the end, where the two sector records take 259 bytes. Cutting 264
// leaves two of the five track header bytes, 261 takes away just the last map, 102 leaves 156
// bytes of sector 1's data, and 1 takes the final fill or type byte.
INSTANTIATE_TEST_SUITE_P(
    Files, ImdMalformed,
    ::testing::Values(
        MalformedCase{"noEndOfComment",
                      [] {
                          std::vector<std::uint8_t> file = oneTrack();
                          // Keeps the 60 bytes of text and drops everything from the 0x1A on.
                          file.resize(60);
                          return file;
                      },
                      "no 0x1A ends the header and comment"},
        MalformedCase{"trackHeaderCut", [] { return cut(oneTrack(), 258 + 2 + 2 + 2); },
                      "the track record at offset 0x3D runs past the end of the file"},
        MalformedCase{"sectorMapCut", [] { return cut(oneTrack(), 258 + 2 + 1); },
                      "the maps of cylinder 1 head 0 run past the end of the file"},
        MalformedCase{"headMapCut",
                      [] { return cut(oneTrack([](TrackBytes& t) { t.headMap = {0, 0}; }), 258 + 2 + 1); },
                      "the maps of cylinder 1 head 0 run past the end of the file"},
        MalformedCase{"sectorDataCut", [] { return cut(oneTrack(), 2 + 100); },
                      "the data of sector 1 on cylinder 1 head 0 runs past the end of the file"},
        MalformedCase{"fillByteMissing", [] { return cut(oneTrack(), 1); },
                      "the data of sector 2 on cylinder 1 head 0 runs past the end of the file"},
        MalformedCase{"typeByteMissing",
                      [] {
                          return cut(oneTrack([](TrackBytes& t) {
                                         t.sectors[1].type = imdType::unavailable;
                                         t.sectors[1].data.clear();
                                     }),
                                     1);
                      },
                      "the data of sector 2 on cylinder 1 head 0 runs past the end of the file"},
        MalformedCase{"sizeCodeAboveSix", [] { return oneTrack([](TrackBytes& t) { t.sizeCode = 7; }); },
                      "cylinder 1 head 0 has size code 7; only 0-6 are known"},
        MalformedCase{"sizeTable", [] { return oneTrack([](TrackBytes& t) { t.sizeCode = 0xFF; }); },
                      "cylinder 1 head 0 has size code 255; only 0-6 are known"},
        MalformedCase{"unknownMode", [] { return oneTrack([](TrackBytes& t) { t.mode = 6; }); },
                      "the track record at offset 0x3D has mode 6; only 0-5 are known"},
        MalformedCase{"unknownType", [] { return oneTrack([](TrackBytes& t) { t.sectors[1].type = 9; }); },
                      "sector 2 on cylinder 1 head 0 has record type 9; only 0-8 are known"},
        MalformedCase{"headTwo", [] { return oneTrack([](TrackBytes& t) { t.head = 2; }); },
                      "the track record at offset 0x3D is for head 2 of a two-sided disk"},
        MalformedCase{"cylinderNoDriveReaches", [] { return oneTrack([](TrackBytes& t) { t.cylinder = 86; }); },
                      "the track record at offset 0x3D is for cylinder 86, past the 86 a drive reaches"},
        MalformedCase{"tooManySectors",
                      [] {
                          return oneTrack([](TrackBytes& t) {
                              t.sectors.assign(65, {1, imdType::compressed, {0xE5}});
                          });
                      },
                      "cylinder 1 head 0 claims 65 sectors, more than a track holds"},
        MalformedCase{"trackTwice",
                      [] {
                          TrackBytes track = patternTrack(3, 4, 1, 1);
                          // Another track stands between the two copies, so the repeat must be
                          // found among all earlier tracks and not just the one before.
                          return buildImd({track, patternTrack(3, 5, 0, 1), track});
                      },
                      "cylinder 4 head 1 is in the file twice"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.label); });

TEST(ImdOpen, knowsTheFormatByContent) {
    TemporaryFolder folder;
    // The file name ends in .d88 on purpose: the contents must decide the format.
    writeFileBytes(folder.file("disk.d88"), buildImd(fixtureTracks()));
    EXPECT_EQ(openDriveImage(folder.file("disk.d88"), {})->formatName(), "IMD");

    // A raw disk that starts with the letters and is no IMD stays raw.
    std::vector<std::uint8_t> raw(1'021'696, 0x40);
    std::copy_n("IMD 1.18: garbage", 17, raw.begin());
    // The text and the 0x1A alone would pass for an IMD. What follows is 0x09 where a track's mode
    // belongs, and only 0 to 5 are known, so the file has to be taken as raw.
    raw[200] = 0x1A;
    raw[201] = 0x09;
    writeFileBytes(folder.file("raw.img"), raw);
    EXPECT_EQ(openDriveImage(folder.file("raw.img"), {})->formatName(), "raw");

    // A D88 whose name starts with them stays a D88.
    std::vector<std::uint8_t> d88 = encodeD88(smallN5200Disk(2));
    std::copy_n("IMD SALVAGE", 11, d88.begin());
    writeFileBytes(folder.file("named.d88"), d88);
    EXPECT_EQ(openDriveImage(folder.file("named.d88"), {})->formatName(), "D88");
}

// The model of a D88 stored as IMD and back as D88 is the same file, byte
// for byte, marks and faults IMD holds included.
TEST(ImdEncoding, d88ThroughImdComesBackByteForByte) {
    // Sectors are named by record number here but by index in the type checks further down, so the
    // sector marked deleted as record 2 is the one checked at index 1.
    DiskModel disk = smallN5200Disk(3);
    disk.sector(1, 0, 2)->deleted = true;
    disk.sector(1, 0, 2)->deleted = true;
    disk.sector(1, 0, 3)->status = 0xB0;
    disk.sector(1, 0, 4)->deleted = true;
    disk.sector(1, 0, 4)->status = 0xB0;
    disk.sector(1, 0, 5)->status = 0xF0;
    // An unavailable record stores no data, so contents other than zeros could not come back from
    // the IMD.
    disk.sector(1, 0, 5)->data.assign(256, 0x00);
    disk.sector(1, 0, 6)->data.assign(256, 0xE5);
    // This ID and the next disagree with where the sector lies, so they survive only if the
    // encoder writes the maps.
    disk.sector(1, 1, 7)->cylinder = 9;
    disk.sector(2, 1, 8)->head = 0;
    // Swapping two positions checks that the order on the track is kept, and the emptied track
    // after it checks that a track without sectors comes back empty.
    std::swap(disk.track(2, 0)->sectors[0], disk.track(2, 0)->sectors[13]);
    disk.track(0, 1)->sectors.clear();
    const std::vector<std::uint8_t> d88 = encodeD88(disk);

    const std::vector<std::uint8_t> imd = encodeImd(D88Image("disk.d88", d88).disk(), "IMD 1.18: test\r\n");
    const ImdImage image("disk.imd", imd);
    EXPECT_EQ(image.sectorType(1, 0, 1), imdType::deleted);
    EXPECT_EQ(image.sectorType(1, 0, 2), imdType::dataError);
    EXPECT_EQ(image.sectorType(1, 0, 3), imdType::deletedDataError);
    EXPECT_EQ(image.sectorType(1, 0, 4), imdType::unavailable);
    EXPECT_EQ(image.sectorType(1, 0, 5), imdType::compressed);
    EXPECT_TRUE(encodeD88(image.disk()) == d88);
}

TEST(ImdEncoding, layoutIsTheDocumentedOne) {
    DiskModel disk(77, 2);
    TrackRecord& track = *disk.track(0, 0);
    for (std::uint8_t record : {1, 3, 2}) {
        SectorRecord sector;
        sector.record = record;
        sector.sizeCode = 0;
        sector.recording = Recording::Fm;
        // Record 3 is uniform, so it is expected packed. The others hold the pattern and must be
        // stored in full.
        sector.data = record == 3 ? std::vector<std::uint8_t>(128, 0x40) : sectorPattern(0, 0, record, 128);
        track.sectors.push_back(sector);
    }
    track.sectors[2].head = 1;
    track.sectors[1].deleted = true;
    // Copies record 1, which has no deleted mark and head 0. With its cylinder set to 3 the ID
    // agrees with the track it is put on, so no map is expected there.
    SectorRecord mfm = track.sectors[0];
    mfm.recording = Recording::Mfm;
    mfm.sizeCode = 1;
    mfm.cylinder = 3;
    mfm.data = sectorPattern(3, 0, 1, 256);
    mfm.status = 0xA0;
    disk.track(3, 0)->sectors = {mfm};

    // Only the head map is expected, because one sector's head differs while all the cylinders
    // agree. The many empty tracks of the model must leave no record in the file.
    TrackBytes fm{0, 0, 0, 0,
                 {{1, imdType::normal, sectorPattern(0, 0, 1, 128)},
                  {3, imdType::compressedDeleted, {0x40}},
                  {2, imdType::normal, sectorPattern(0, 0, 2, 128)}},
                 {}, {0, 0, 1}};
    // An ID CRC error is as near as IMD goes a data error.
    TrackBytes third{3, 3, 0, 1, {{1, imdType::dataError, sectorPattern(3, 0, 1, 256)}}, {}, {}};
    // The 0x1A inside the given text has to be dropped, since it would end the comment early and
    // make the rest read as a track.
    EXPECT_TRUE(encodeImd(disk, "IMD x\x1A\r\n") == buildImd({fm, third}, "IMD x\r\n"));
}

TEST(ImdEncoding, headerLineIsStampedInUtc) {
    EXPECT_EQ(imdHeaderLine(0), "IMD 1.18: 01/01/1970 00:00:00\r\n");
    // 1,000,000,000 seconds are 11,574 whole days and 6,400 seconds, and 6,400 seconds are
    // 01:46:40. A conversion to local time would give another hour wherever the zone is not UTC.
    EXPECT_EQ(imdHeaderLine(1'000'000'000), "IMD 1.18: 09/09/2001 01:46:40\r\n");
}

}  // namespace

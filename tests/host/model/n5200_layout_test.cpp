#include "host/model/n5200_layout.h"

#include "host/image_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DiskModel pcDisk(unsigned cylinders, unsigned sectors, std::uint8_t sizeCode) {
    return uniformDisk(cylinders, 2, sectors, sizeCode, Recording::Mfm);
}

// A PC-98 disk with one N5200 track in it: one sector where the viewer
// looks is not enough.
DiskModel oneN5200Track() {
    DiskModel disk = pcDisk(77, 8, 3);
    *disk.track(40, 1) = *formattedN5200Disk(0x40).track(40, 1);
    return disk;
}

// An N5200 disk with one track blank and the rest an N5200 track each.
DiskModel oneN5200TrackAmongBlanks() {
    DiskModel disk(77, 2);
    *disk.track(40, 1) = *formattedN5200Disk(0x40).track(40, 1);
    return disk;
}

DiskModel mixedPcDisk() {
    DiskModel disk = pcDisk(77, 8, 3);
    disk.track(0, 0)->sectors.resize(5);
    return disk;
}

// Sectors of the N5200's size and count, but with the IDs of another cylinder.
DiskModel shiftedIds() {
    DiskModel disk = formattedN5200Disk(0x40);
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder)
        for (unsigned head = 0; head < 2; ++head)
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors) sector.cylinder = 99;
    return disk;
}

// The two sides swapped: head 0 holds what the IDs call head 1 and back.
DiskModel swappedSides() {
    DiskModel disk = formattedN5200Disk(0x40);
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder) std::swap(*disk.track(cylinder, 0), *disk.track(cylinder, 1));
    return disk;
}

// Head 1's IDs say head 0, as some formats write them: half the disk
// cannot be read as N5200 sectors.
DiskModel headZeroIds() {
    DiskModel disk = formattedN5200Disk(0x40);
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder)
        for (SectorRecord& sector : disk.track(cylinder, 1)->sectors) sector.head = 0;
    return disk;
}

// A badly read N5200 disk: sectors lost from every track in a different
// pattern, some tracks blank, a few sectors with unreadable IDs, and
// cylinder 0 head 0 labelled MFM by the tool that wrote the image.
DiskModel damagedN5200Disk() {
    DiskModel disk = formattedN5200Disk(0x40);
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
            const unsigned lost = (cylinder * 7 + head * 3) % 20;
            sectors.erase(sectors.begin() + (cylinder % 5), sectors.begin() + (cylinder % 5) + lost);
            if (!sectors.empty()) {
                sectors.back().status = biosResult::idCrcError;
                sectors.back().record = 200;
            }
        }
    }
    for (unsigned cylinder = 60; cylinder < 77; ++cylinder) disk.track(cylinder, 1)->sectors.clear();
    for (SectorRecord& sector : disk.track(0, 0)->sectors) sector.recording = Recording::Mfm;
    return disk;
}

// A track whose IDs could none of them be read counts neither way: an
// N5200 disk whose first 60 cylinders gave only ID CRC errors is still one.
DiskModel mostlyUnreadableIds() {
    DiskModel disk = formattedN5200Disk(0x40);
    for (unsigned cylinder = 0; cylinder < 60; ++cylinder)
        for (unsigned head = 0; head < 2; ++head)
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors) {
                sector.status = biosResult::idCrcError;
                sector.cylinder = 0xFF;
            }
    return disk;
}

struct LayoutCase {
    const char* label;
    DiskModel disk;
    std::string want;
};

class N5200LayoutVerdict : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(N5200LayoutVerdict, namesTheLayoutFound) { EXPECT_EQ(n5200LayoutVerdict(GetParam().disk), GetParam().want); }

const std::string refused = "not an N5200 disk: ";

INSTANTIATE_TEST_SUITE_P(
    Disks, N5200LayoutVerdict,
    ::testing::Values(
        LayoutCase{"n5200", formattedN5200Disk(0x40), ""},
        LayoutCase{"smallN5200", smallN5200Disk(2), ""},
        LayoutCase{"damagedN5200", damagedN5200Disk(), ""},
        // The rest of a disk may be blank.
        LayoutCase{"oneN5200TrackAmongBlanks", oneN5200TrackAmongBlanks(), ""},
        LayoutCase{"oneN5200Track", oneN5200Track(),
                   refused + "its tracks hold 8 sectors of 1,024 bytes, MFM (153 of 154 tracks) and 1 other layout"},
        LayoutCase{"pc98TwoHd", pcDisk(77, 8, 3), refused + "its tracks hold 8 sectors of 1,024 bytes, MFM (154 of 154 tracks)"},
        LayoutCase{"pc98TwoDd", pcDisk(80, 9, 2), refused + "its tracks hold 9 sectors of 512 bytes, MFM (160 of 160 tracks)"},
        // Every sector but those of cylinder 0 head 0 is one an N5200 track could hold.
        LayoutCase{"twoD", pcDisk(40, 16, 1), refused + "its tracks hold 16 sectors of 256 bytes, MFM (80 of 80 tracks)"},
        LayoutCase{"eightInchFm", uniformDisk(77, 2, 26, 0, Recording::Fm),
                   refused + "its tracks hold 26 sectors of 128 bytes, FM (154 of 154 tracks)"},
        LayoutCase{"mixed", mixedPcDisk(),
                   refused + "its tracks hold 8 sectors of 1,024 bytes, MFM (153 of 154 tracks) and 1 other layout"},
        LayoutCase{"otherIds", shiftedIds(),
                   refused + "its tracks hold 26 sectors of 256 bytes, MFM, with the IDs of another cylinder (153 of "
                             "154 tracks; the IDs on cylinder 0 head 1 say C99 H1) and 1 other layout"},
        LayoutCase{"swappedSides", swappedSides(),
                   refused + "its tracks hold 26 sectors of 256 bytes, MFM, with the IDs of another head (153 of 154 "
                             "tracks; the IDs on cylinder 0 head 0 say C0 H1) and 1 other layout"},
        LayoutCase{"headZeroIds", headZeroIds(),
                   refused + "its tracks hold 26 sectors of 256 bytes, MFM, with the IDs of another head (77 of 154 "
                             "tracks; the IDs on cylinder 0 head 1 say C0 H0) and 2 other layouts"},
        LayoutCase{"mostlyUnreadableIds", mostlyUnreadableIds(), ""},
        LayoutCase{"blank", DiskModel(77, 2), refused + "no track is formatted"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.label); });

TEST(SectorLayoutText, namesSizesRecordingsAndIds) {
    TrackRecord track = *formattedN5200Disk(0x40).track(3, 1);
    EXPECT_EQ(sectorLayoutText(sectorLayout(track, 3, 1)), "26 sectors of 256 bytes, MFM");
    EXPECT_TRUE(sectorLayout(track, 3, 1).numberedFromOne);
    track.sectors[4].sizeCode = 3;
    track.sectors[5].recording = Recording::Fm;
    track.sectors[6].record = 6;
    EXPECT_EQ(sectorLayoutText(sectorLayout(track, 3, 1)), "26 sectors of mixed sizes, FM and MFM");
    EXPECT_FALSE(sectorLayout(track, 3, 1).numberedFromOne);
    EXPECT_EQ(sectorLayoutText(sectorLayout(track, 4, 0)), "26 sectors of mixed sizes, FM and MFM, with the IDs of another "
                                                    "cylinder and head");
    track.sectors.resize(1);
    track.sectors[0].sizeCode = 9;
    EXPECT_EQ(sectorLayoutText(sectorLayout(track, 3, 1)), "1 sector of size code 9, MFM");
}

}  // namespace

#include "host/model/n5200_layout.h"

#include "host/image_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A PC disk: every track of `sectors` sectors of 128 << sizeCode bytes, MFM.
DiskModel pcDisk(unsigned cylinders, unsigned sectors, std::uint8_t sizeCode) {
    DiskModel disk(cylinders, 2);
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            for (unsigned record = 1; record <= sectors; ++record) {
                SectorRecord sector;
                sector.cylinder = static_cast<std::uint8_t>(cylinder);
                sector.head = static_cast<std::uint8_t>(head);
                sector.record = static_cast<std::uint8_t>(record);
                sector.sizeCode = sizeCode;
                sector.data.assign(std::size_t{128} << sizeCode, 0xE5);
                disk.track(cylinder, head)->sectors.push_back(sector);
            }
        }
    }
    return disk;
}

DiskModel oneN5200Track() {
    DiskModel disk = pcDisk(77, 8, 3);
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

struct LayoutCase {
    const char* label;
    DiskModel disk;
    std::string want;
};

class N5200LayoutVerdict : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(N5200LayoutVerdict, namesTheLayoutFound) { EXPECT_EQ(n5200LayoutVerdict(GetParam().disk), GetParam().want); }

const std::string refused = "not an N5200 disk: no track has 26 sectors of 256 bytes (MFM); ";

INSTANTIATE_TEST_SUITE_P(
    Disks, N5200LayoutVerdict,
    ::testing::Values(
        LayoutCase{"n5200", formattedN5200Disk(0x40), ""},
        LayoutCase{"smallN5200", smallN5200Disk(2), ""},
        // One readable track is enough: the rest may be damaged or blank.
        LayoutCase{"oneN5200Track", oneN5200Track(), ""},
        LayoutCase{"pc98TwoHd", pcDisk(77, 8, 3), refused + "its tracks hold 8 sectors of 1,024 bytes, MFM (154 tracks)"},
        LayoutCase{"pc98TwoDd", pcDisk(80, 9, 2), refused + "its tracks hold 9 sectors of 512 bytes, MFM (160 tracks)"},
        LayoutCase{"mixed", mixedPcDisk(),
                   refused + "its tracks hold 8 sectors of 1,024 bytes, MFM (153 tracks) and 1 other layout"},
        LayoutCase{"otherIds", shiftedIds(), refused + "its tracks hold 26 sectors of 256 bytes, MFM (153 tracks) "
                                                       "and 1 other layout"},
        LayoutCase{"blank", DiskModel(77, 2), refused.substr(0, refused.size() - 2) + "; no track is formatted"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.label); });

}  // namespace

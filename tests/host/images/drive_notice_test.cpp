/*
 * Checks the 27-column notice that describes the image in a drive. A table of hand-made facts
 * takes driveNotice through its wording, its shortening of names and its replacement of characters
 * that are not printable ASCII. A last test opens real raw, D88 and IMD files with openDriveImage,
 * which ties those facts to what an opened image reports.
 */
#include "host/images/drive_notice.h"

#include "host/formats/capture_quirks.h"
#include "host/formats/d88_image.h"
#include "host/formats/imd_image.h"
#include "host/images/drive_image.h"
#include "host/image_fixtures.h"
#include "host/images/open_image.h"
#include "host/formats/raw_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The facts are filled by position: path, format name, write protection, whether deleted marks can
// be held, flux, filler sectors. Rows that stop early leave the rest at their defaults.
struct NoticeCase {
    const char* label;
    DriveFacts facts;
    const char* want;  // 27 columns, the | marks their end
};

class DriveNoticeText : public ::testing::TestWithParam<NoticeCase> {};

// The bar added to the notice makes trailing spaces visible in a failure. The size is checked on
// its own, so a row typed with the wrong padding fails too.
TEST_P(DriveNoticeText, fillsTheTwentySevenColumns) {
    const std::string notice = driveNotice(GetParam().facts);
    EXPECT_EQ(notice + "|", GetParam().want);
    EXPECT_EQ(notice.size(), 27u);
    for (char c : notice) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << notice;
}

// cap.scp with "SCP flux read-only" takes 26 columns and fits; capture.scp would need 30, so it
// gets "SCP r/o". When the name itself must shrink, ~ marks the cut: payroll-1987-march~.imd is 23
// columns, and a space and IMD make 27.
INSTANTIATE_TEST_SUITE_P(
    Images, DriveNoticeText,
    ::testing::Values(
        NoticeCase{"d88", {"/home/n/disks/demo.d88", "D88", false, true}, "demo.d88 D88               |"},
        NoticeCase{"writeProtected", {"demo.d88", "D88", true, true}, "demo.d88 D88 read-only     |"},
        NoticeCase{"raw", {"backup/disk.img", "raw", false, false}, "disk.img raw, no del.marks |"},
        // Writes are refused anyway: the marks it cannot hold do not matter.
        NoticeCase{"rawReadOnly", {"disk.img", "raw", true, false}, "disk.img raw read-only     |"},
        NoticeCase{"fluxImage", {"cap.scp", "SCP", true, true, true}, "cap.scp SCP flux read-only |"},
        // The whole name where the short words make room for it.
        NoticeCase{"fluxImageOfALongerName", {"capture.scp", "SCP", true, true, true}, "capture.scp SCP r/o        |"},
        NoticeCase{"kryofluxTrackFile", {"disk/track00.0.raw", "KryoFlux", true, true, true},
                   "track00.0.raw KryoFlux r/o |"},
        NoticeCase{"fillerSectors", {"rescue.imd", "IMD", false, true, false, true}, "rescue.imd IMD +filler     |"},
        NoticeCase{"floppyDrive", {"/dev/fd0", "floppy drive", true, true}, "fd0 floppy drive read-only |"},
        NoticeCase{"longNameKeepsItsExtension", {"a/payroll-1987-march-final.imd", "IMD", false, true},
                   "payroll-1987-march~.imd IMD|"},
        NoticeCase{"longNameReadOnly", {"payroll-1987-march-final.d88", "D88", true, true},
                   "payroll-~.d88 D88 read-only|"},
        NoticeCase{"longExtensionIsCut", {"archive.backupcopy", "raw", false, false}, "archive.~ raw, no del.marks|"},
        // The title row is Shift-JIS on the wire: anything but ASCII shows as ?.
        NoticeCase{"japaneseName", {"給与.d88", "D88", false, true}, "??.d88 D88                 |"},
        NoticeCase{"controlAndStrayBytes", {"a\tb\xff.img", "raw", true, false}, "a?b?.img raw read-only     |"},
        NoticeCase{"noName", {"", "D88", false, true}, " D88                       |"}),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.label); });

// The same D88 is opened twice, so the added read-only can come only from the writeProtect option.
TEST(DriveNotice, readsTheImageInTheDrive) {
    TemporaryFolder folder;
    writeFileBytes(folder.file("disk.img"), std::vector<std::uint8_t>(RawImage::fileSize, 0xE5));
    writeFileBytes(folder.file("demo.d88"), encodeD88(smallN5200Disk(2)));
    EXPECT_EQ(driveNotice(*openDriveImage(folder.file("disk.img"), {})), "disk.img raw, no del.marks ");
    EXPECT_EQ(driveNotice(*openDriveImage(folder.file("demo.d88"), {})), "demo.d88 D88               ");
    EXPECT_EQ(driveNotice(*openDriveImage(folder.file("demo.d88"), OpenOptions{.writeProtect = true})),
              "demo.d88 D88 read-only     ");
    // An IMD whose capture tool kept filler in place of a sector says so.
    DiskModel rescued = smallN5200Disk(2);
    // The reference points into the model, so the filler must be laid down before encodeImd runs.
    // Its 16-byte pattern repeats through the whole sector.
    std::vector<std::uint8_t>& filler = rescued.sector(1, 0, 3)->data;
    for (std::size_t at = 0; at < filler.size(); ++at) filler[at] = static_cast<std::uint8_t>(badSectorFiller[at % 16]);
    writeFileBytes(folder.file("rescue.imd"), encodeImd(rescued, imdHeaderLine(0)));
    EXPECT_EQ(driveNotice(*openDriveImage(folder.file("rescue.imd"), {})), "rescue.imd IMD +filler     ");
    EXPECT_EQ(floppyDriveNotice("/dev/fd1", false), "fd1 floppy drive           ");
}

}  // namespace

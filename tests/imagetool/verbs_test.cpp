/*
 * Runs the info, create, convert and diff commands in this process and holds their status, their
 * output and the files they leave to exact text and bytes. The tests write images into a temporary
 * folder, run tool on them, and compare the result or open it again, through ImageDiskBios where
 * reads and writes matter. faultyDisk supplies the marks and faults that info must name and that a
 * conversion may lose. A FaultyFileSystem handed to tool brings about denied and failing writes.
 * Status 0 is success, 1 means that diff found differences, and 2 is a refusal or a failure.
 */
#include "imagetool/convert_verb.h"
#include "doubles/bios_calls.h"
#include "imagetool/tool_run.h"
#include "imagetool/diff_verb.h"
#include "imagetool/image_files.h"
#include "imagetool/image_tool.h"

#include "fixture_files.h"
#include "host/formats/d88_image.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/image_fixtures.h"
#include "host/formats/imd_image.h"
#include "host/images/open_image.h"
#include "host/formats/raw_image.h"
#include "doubles/td0_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A source for info, convert and diff and never a target; a test that needs to change it writes a
// copy first.
const std::string demoDisk = N52FD_DEMO_DISK;

// A disk with a fault of every kind a D88 can hold, on cylinder 1 head 0:
// 2 deleted, 3 data error, 4 deleted with a data error, 5 ID error, 6 no
// data field, 7 a missing ID mark as its status, 8 an ID of cylinder 9,
// 20-26 not on the track; cylinder 1 head 1 with one 512-byte FM sector;
// cylinder 2 head 1 not formatted; cylinders 3-76 not in the image; one
// track at cylinder 80.
DiskModel faultyDisk() {
    // Fills cylinders 0-2 only. Sectors lie in the order of their numbers, so index 10 of a track
    // is sector 11.
    DiskModel disk = smallN5200Disk(3);
    disk.sector(1, 0, 2)->deleted = true;
    disk.sector(1, 0, 3)->status = 0xB0;
    disk.sector(1, 0, 4)->deleted = true;
    disk.sector(1, 0, 4)->status = 0xB0;
    disk.sector(1, 0, 5)->status = 0xA0;
    disk.sector(1, 0, 6)->status = 0xF0;
    disk.sector(1, 0, 7)->status = 0xE0;
    // Only the ID changes; the sector stays on its track. A search for 1/0/8 then finds nothing,
    // so the place counts as missing and the sector as one with another ID.
    disk.sector(1, 0, 8)->cylinder = 9;
    disk.track(1, 0)->sectors.resize(19);
    SectorRecord& odd = disk.track(1, 1)->sectors[10];
    // Size code 2 stands for 128 << 2 = 512 bytes, so the data below is given that length to
    // match.
    odd.sizeCode = 2;
    odd.recording = Recording::Fm;
    odd.data.assign(512, 0x12);
    disk.track(2, 1)->sectors.clear();
    // Tells a track that was read and found blank from one the image does not hold; without it
    // both would just be tracks without sectors.
    disk.track(2, 1)->readBlank = true;
    DiskModel wide(81, 2);
    // Copies up to cylinder 76 though only three cylinders have sectors, so disk must have a slot
    // for each of the 77; the empty ones become the cylinders that are not in the image.
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) *wide.track(cylinder, head) = *disk.track(cylinder, head);
    // The sectors keep the IDs of cylinder 0 head 1, so all 26 are sectors with another ID where
    // they now lie.
    wide.track(80, 0)->sectors = disk.track(0, 1)->sectors;
    return wide;
}

TEST(ImageToolInfo, demoDiskAsTheFixtureSays) {
    const std::string want = fixtureFile("imagetool/demo_info.txt");
    // Stops here if the fixture is missing or empty, before its text is used as the standard for
    // the comparisons below.
    ASSERT_FALSE(want.empty());
    const ToolRun d88 = tool({"info", demoDisk});
    EXPECT_EQ(d88.status, 0) << d88.err;
    EXPECT_EQ(d88.out, want);
    EXPECT_EQ(d88.err, "");
    EXPECT_EQ(tool({"info", "--json", demoDisk}).out, fixtureFile("imagetool/demo_info.json"));

    // The same disk as IMD says the same but for its format.
    TemporaryFolder folder;
    const std::string imd = folder.file("demo.imd");
    ASSERT_EQ(tool({"convert", demoDisk, imd}).status, 0);
    std::string wantImd = want;
    // Only the first line may differ; the remaining text, marks and faults included, must be the
    // same from either format.
    wantImd.replace(0, std::string("format: D88").size(), "format: IMD");
    EXPECT_EQ(tool({"info", imd}).out, wantImd);

    // As raw it has lost its marks and faults.
    const std::string raw = folder.file("demo.img");
    // --lossy is needed because the demo disk has a deleted mark and a data error, which a raw
    // image cannot hold.
    ASSERT_EQ(tool({"convert", "--lossy", demoDisk, raw}).status, 0);
    const std::string rawInfo = tool({"info", raw}).out;
    // 33 characters are the first two lines: 12 for the format with its line break and 21 for the
    // protection.
    EXPECT_EQ(rawInfo.substr(0, 33), "format: raw\nwrite protection: off");
    // The line break right after the size shows that the notes column is empty, on the very track
    // that had the mark and the fault.
    EXPECT_NE(rawInfo.find("\n  1    0 MFM          26   256\n"), std::string::npos);
    const std::string end = "\n4004 sectors: 4004 good\nevery sector reads good\n";
    EXPECT_EQ(rawInfo.substr(rawInfo.size() - end.size()), end);
}

TEST(ImageToolInfo, namesEveryMarkAndFault) {
    TemporaryFolder folder;
    const std::string path = folder.file("faulty.d88");
    // The second argument sets the write-protect flag, which the second line of the output must
    // then show as on.
    writeFileBytes(path, encodeD88(faultyDisk(), true));
    const ToolRun run = tool({"info", path});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    // Format, protection, column heads, the six tracks of cylinders 0-2,
    // one line for the cylinders not in the image, the track at cylinder
    // 80, the summary, then the sectors that do not read good: 10 lines on
    // cylinders 1 and 2 and one for all the cylinders the image lacks.
    ASSERT_EQ(got.size(), 3u + 6 + 1 + 1 + 1 + 1 + 11);
    // The size check above has made the fixed indexes below valid. Tracks start at index 3 in disk
    // order, so the track at cylinder c and head h is at 3 + 2c + h: 1/0 is at 5 and 2/1 at 8.
    EXPECT_EQ(got[0], "format: D88");
    EXPECT_EQ(got[1], "write protection: on");
    EXPECT_EQ(got[2], "cyl head density sectors  size  notes");
    // One sector may stand in two notes: 4 is both deleted and a data error, and 8 is missing as a
    // place while the sector lying there has another ID.
    EXPECT_EQ(got[3 + 2], "  1    0 MFM          19   256  deleted 2,4; data error 3,4; ID error 5; unavailable 6; "
                          "fault E0 7; missing 8,20-26; other ID C9 H0 R8 N1");
    EXPECT_EQ(got[3 + 3], "  1    1 FM+MFM       26 mixed  missing 11; other ID C1 H1 R11 N2");
    EXPECT_EQ(got[3 + 5], "  2    1 -             0     -  not formatted");
    EXPECT_EQ(got[3 + 6], "cylinders 3-76 are not in the image");
    // The far track has 26 notes and no missing sectors: cylinder 80 is outside the N5200's
    // layout, so nothing is expected there.
    std::string farTrack = " 80    0 MFM          26   256  ";
    for (unsigned record = 1; record <= 26; ++record)
        farTrack += (record == 1 ? "" : "; ") + std::string("other ID C0 H1 R") + std::to_string(record) + " N1";
    EXPECT_EQ(got[3 + 7], farTrack);
    // Every sector place the list names is in one count of the summary.
    EXPECT_EQ(got[3 + 8], "149 sectors: 143 good, 1 deleted, 2 data error, 1 ID error, 1 unavailable, 1 other fault; "
                          "9 missing; 28 with another ID; 26 not formatted; 3848 not in the image");
    // Takes everything from the heading of the list to the end, so a line too many fails as well.
    // The addresses are places of the N5200 layout, which is why cylinder 80 does not appear. A
    // run of places with the same trouble shares one line.
    EXPECT_EQ(std::vector<std::string>(got.begin() + 3 + 9, got.end()),
              std::vector<std::string>({
                  "sectors that do not read plainly good:",
                  "  1/0/2      1000  deleted",
                  "  1/0/3      B000  data CRC error",
                  "  1/0/4      B000  data CRC error, deleted",
                  "  1/0/5      A000  ID CRC error",
                  "  1/0/6      F000  no data field",
                  "  1/0/7      E000  no address mark",
                  // R8 carries the ID of cylinder 9, so a read of 1/0/8 finds none.
                  "  1/0/8      C000  missing",
                  "  1/0/20-26  C000  missing",
                  // The FM sector on an MFM track is not found by an MFM read.
                  "  1/1/11     C000  missing",
                  "  2/1/1-26   E000  not formatted",
                  "  3/0/1-76/1/26 E000  not in the image",
              }));

    // The JSON gives the status as a decimal number, 224 for E0, and spells out the missing
    // sectors that the text writes as 20-26.
    const std::string json = tool({"info", "--json", path}).out;
    EXPECT_NE(json.find("{\"cylinder\": 1, \"head\": 0, \"inImage\": true, \"density\": \"MFM\", \"sectors\": 19, "
                        "\"size\": 256, \"deleted\": [2,4], \"dataError\": [3,4], \"idError\": [5], \"unavailable\": [6], "
                        "\"otherFault\": [{\"sector\": 7, \"status\": 224}], \"missing\": [8,20,21,22,23,24,25,26], "
                        "\"noDataRecovered\": [], "
                        "\"otherId\": [{\"cylinder\": 9, \"head\": 0, \"sector\": 8, \"sizeCode\": 1}]},"),
              std::string::npos)
        << json.substr(0, 2000);
    EXPECT_NE(json.find("\"writeProtected\": true,"), std::string::npos);
    // A blank track and an absent one have the same null density and size and no sectors; only
    // inImage tells them apart.
    EXPECT_NE(json.find("{\"cylinder\": 2, \"head\": 1, \"inImage\": true, \"density\": null, \"sectors\": 0, "
                        "\"size\": null,"),
              std::string::npos);
    EXPECT_NE(json.find("{\"cylinder\": 3, \"head\": 0, \"inImage\": false, \"density\": null, \"sectors\": 0, "
                        "\"size\": null,"),
              std::string::npos);
    // 149 is five full tracks of 26 and the 19 of 1/0. Six of them, 2 to 7 on 1/0, are not good,
    // which leaves 143. Sector 4 is counted once, as a data error. The 9 missing are 8 and 20-26
    // on 1/0 and 11 on 1/1; the 28 other IDs are the far track's 26, R8 and the 512-byte sector;
    // 74 absent cylinders of 52 sectors make 3848.
    EXPECT_NE(json.find("\"summary\": {\"sectors\": 149, \"good\": 143, \"deleted\": 1, \"dataError\": 2, "
                        "\"idError\": 1, \"unavailable\": 1, \"noDataRecovered\": 0, \"otherFault\": 1, "
                        "\"missing\": 9, \"otherId\": 28, \"notFormatted\": 26, \"notInImage\": 3848}"),
              std::string::npos);
}

// A disk of another layout gets the verdict n52fd refuses it with and then
// only its own layout: no N5200 tracks it lacks, nothing counted missing.
TEST(ImageToolInfo, diskOfAnotherLayoutGetsOneVerdictAndItsOwnLayout) {
    // want holds the lines of info after the format and the protection. Its first entry is the
    // verdict, which the JSON must repeat word for word.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<std::string> want;
    };
    // A 360 KB disk, 9 sectors of 512 bytes on 40 cylinders, with a fault
    // and a cylinder the image holds blank; as D88 and as the Teledisk
    // archive such disks come in.
    DiskModel small = uniformDisk(40, 2, 9, 2, Recording::Mfm);
    small.sector(5, 1, 3)->status = biosResult::dataCrcError;
    small.track(39, 0)->sectors.clear();
    small.track(39, 1)->sectors.clear();
    // Both heads are marked as read and blank, so cylinder 39 is listed as not formatted. It is
    // left out of the 78 tracks in the verdict, whose 9 sectors each make the 702 of the summary.
    small.track(39, 0)->readBlank = small.track(39, 1)->readBlank = true;
    // A PC-98 2HD disk with one track of another layout.
    DiskModel pc98 = uniformDisk(77, 2, 8, 3, Recording::Mfm);
    pc98.track(40, 1)->sectors.resize(5);
    const std::vector<std::string> smallWant = {
        "not an N5200 disk: its tracks hold 9 sectors of 512 bytes, MFM (78 of 78 tracks)",
        "tracks      layout",
        "  0/0-38/1  9 sectors of 512 bytes, MFM",
        "  39/0-39/1 not formatted",
        "702 sectors: 701 good, 1 data error"};
    // The blank tracks are added by hand, with no sectors, so that the archive holds cylinder 39
    // as the D88 does and both files can share one expected text.
    Td0Layout archive = td0LayoutOf(small);
    for (unsigned head = 0; head < 2; ++head) {
        Td0Track blank;
        blank.cylinder = 39;
        blank.head = head;
        archive.tracks.push_back(blank);
    }
    // In the last case one odd track splits the list of layouts in three: the tracks before it,
    // the track itself and those after it. 153 tracks of 8 sectors and one of 5 make 1229.
    const Case cases[] = {
        {"360k.d88", encodeD88(small), smallWant},
        {"360k.td0", td0File(archive), smallWant},
        {"pc98.d88", encodeD88(pc98),
         {"not an N5200 disk: its tracks hold 8 sectors of 1,024 bytes, MFM (153 of 154 tracks) and 1 other layout",
          "tracks      layout",
          "  0/0-40/0  8 sectors of 1,024 bytes, MFM",
          "  40/1      5 sectors of 1,024 bytes, MFM",
          "  41/0-76/1 8 sectors of 1,024 bytes, MFM",
          "1229 sectors: 1229 good"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string path = folder.file(c.name);
        writeFileBytes(path, c.file);
        const ToolRun run = tool({"info", path});
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream lines(run.out);
        std::vector<std::string> got;
        for (std::string line; std::getline(lines, line);) got.push_back(line);
        // Guards the begin() + 2 below, which would run past the end of a shorter output.
        ASSERT_GT(got.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), c.want);

        const std::string json = tool({"info", "--json", path}).out;
        EXPECT_NE(json.find("\n  \"verdict\": \"" + c.want[0] + "\",\n"), std::string::npos) << json.substr(0, 300);
        // These four counts only mean something against the N5200's layout. For another disk they
        // stay 0, where 40 cylinders would otherwise leave many places missing.
        EXPECT_NE(json.find("\"missing\": 0, \"otherId\": 0, \"notFormatted\": 0, \"notInImage\": 0}"),
                  std::string::npos);
    }
}

// One file name to create and what must come of it; the extension alone picks the format.
struct CreateCase {
    const char* name;
    const char* format;
    std::size_t size;  // 0: not fixed
};

class ImageToolCreateEach : public ::testing::TestWithParam<CreateCase> {};

TEST_P(ImageToolCreateEach, makesADiskN52fdOpens) {
    const CreateCase& c = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.file(c.name);
    // 0xE5 is not the default fill, so a disk that ignored the option would fail the comparison
    // with the formatted one below.
    const ToolRun run = tool({"create", "--fill=0xE5", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, path + ": " + c.format + ", 77 cylinders, 2 heads, 4004 sectors\n");
    if (c.size != 0) {
        EXPECT_EQ(readFileBytes(path).size(), c.size);
    }

    ImageDiskBios bios;
    bios.insert(0, openDriveImage(path, OpenOptions{}));
    EXPECT_EQ(bios.image(0)->formatName(), c.format);
    EXPECT_FALSE(bios.image(0)->writeProtected());
    EXPECT_TRUE(diskDifferences(bios.image(0)->disk(), formattedN5200Disk(0xE5)).empty());
    // Cylinder 0 head 0 has FM sectors of 128 bytes, and the other tracks MFM sectors of 256, so
    // the buffer changes size between the two reads. They take the last sector of the first track
    // and the last of the whole disk.
    std::vector<std::uint8_t> buffer(128);
    EXPECT_EQ(bios.call(sectorCall(0x16, 0, 0, 26, buffer)), 0x00);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(128, 0xE5));
    buffer.assign(256, 0);
    EXPECT_EQ(bios.call(sectorCall(0x56, 76, 1, 26, buffer)), 0x00);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(256, 0xE5));
    // An MFM read of the FM track has to fail with no address mark, which shows that the track
    // really was made in FM.
    EXPECT_EQ(bios.call(sectorCall(0x56, 0, 0, 1, buffer)), 0xE0);
}

// The D88 size is 688 bytes of disk header, 4004 sector headers of 16 bytes, and the data: 26 x
// 128 + 153 x 26 x 256 = 1,021,696, in all 1,086,448. The raw image is the data alone. The name in
// .D98 checks a second extension and capital letters.
INSTANTIATE_TEST_SUITE_P(Formats, ImageToolCreateEach,
                         ::testing::Values(CreateCase{"new.d88", "D88", 1'086'448},
                                           CreateCase{"new.D98", "D88", 1'086'448}, CreateCase{"new.imd", "IMD", 0},
                                           CreateCase{"new.img", "raw", RawImage::fileSize}),
                         [](const ::testing::TestParamInfo<CreateCase>& info) {
                             // A test name may hold only letters, digits and underscores and has
                             // to be unique, so the part after the dot serves.
                             std::string name = info.param.name;
                             return name.substr(name.find('.') + 1);
                         });

TEST(ImageToolCreate, fillDefaultsToTheEbcdicSpaceAndImdPacksEverySector) {
    TemporaryFolder folder;
    const std::string path = folder.file("blank.imd");
    // Fixes the time written into the header: 1,000,000,000 seconds is 01:46:40 on 9 September
    // 2001 in UTC. The variable belongs to the whole process, so it is removed right after the
    // run, before an assertion could end the test and leave it set.
    setenv("SOURCE_DATE_EPOCH", "1000000000", 1);
    const ToolRun run = tool({"create", path});
    unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(run.status, 0) << run.err;
    const ImdImage image(path, readFileBytes(path));
    EXPECT_EQ(image.headerText(),
              "IMD 1.18: 09/09/2001 01:46:40\r\n"
              "N5200 disk formatted by n52fd-image, every sector filled with 0x40\r\n");
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            // Mode 0 is FM and mode 3 is MFM, both at 500 kbit/s; only the first track is FM.
            EXPECT_EQ(image.trackMode(cylinder, head), cylinder == 0 && head == 0 ? 0 : 3);
            // A compressed sector stores one fill byte in place of its data, which is possible
            // because all bytes of a new sector are the same.
            for (std::size_t index = 0; index < 26; ++index)
                ASSERT_EQ(image.sectorType(cylinder, head, index), imdType::compressed);
        }
    }
    EXPECT_TRUE(diskDifferences(image.disk(), formattedN5200Disk(0x40)).empty());
    // Checks the other spelling of the option, as a separate word and in decimal; 64 is 0x40, the
    // default fill again.
    EXPECT_EQ(tool({"create", "--fill", "64", folder.file("decimal.d88")}).status, 0);
    EXPECT_TRUE(diskDifferences(D88Image("x", readFileBytes(folder.file("decimal.d88"))).disk(),
                                formattedN5200Disk(64))
                    .empty());
}

TEST(ImageToolCreate, refusesWhatItShouldNotWrite) {
    TemporaryFolder folder;
    const std::string taken = folder.file("taken.d88");
    // Three bytes are no image, so the refusal has to rest on the file being there and not on what
    // it holds.
    writeFileBytes(taken, std::vector<std::uint8_t>{1, 2, 3});
    struct Refusal {
        std::vector<std::string> words;
        std::string wantError;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {{"create", taken}, "n52fd-image: " + taken + ": the file exists; give --force to replace it\n"},
             {{"create", folder.file("disk.dsk")},
              "n52fd-image: " + folder.file("disk.dsk") + ": unknown image format: name the file .d88, .imd, .img, .scp or .hfe\n"},
             {{"create", folder.file("noextension")},
              "n52fd-image: " + folder.file("noextension") +
                  ": unknown image format: name the file .d88, .imd, .img, .scp or .hfe\n"},
             {{"create", folder.path() + "/gone/disk.d88"},
              "n52fd-image: " + folder.path() +
                  "/gone/disk.d88: cannot create a temporary file: No such file or directory\n"}}) {
        const ToolRun run = tool(r.words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, r.wantError);
        EXPECT_EQ(run.out, "");
    }
    // Checked after all the refusals: the old bytes are as they were, and no new or temporary file
    // has appeared.
    EXPECT_EQ(readFileBytes(taken), std::vector<std::uint8_t>({1, 2, 3}));
    EXPECT_EQ(folder.names(), std::vector<std::string>({"taken.d88"}));

    EXPECT_EQ(tool({"create", "--force", taken}).status, 0);
    EXPECT_EQ(openDriveImage(taken, {})->formatName(), "D88");
}

// Where the system denies a write (as it does to a user without the
// permission, never to root), the tool says so before it writes anything.
TEST(ImageToolCreate, aWriteTheSystemDeniesIsRefusedFirst) {
    TemporaryFolder folder;
    const std::string taken = folder.file("taken.d88");
    writeFileBytes(taken, std::vector<std::uint8_t>{1, 2, 3});
    FaultyFileSystem denying;
    denying.deniedPath = taken;
    // --force gets past the check for an existing file, so the refusal can only come from the
    // denied permission.
    const ToolRun file = tool({"create", "--force", taken}, &denying);
    EXPECT_EQ(file.status, 2);
    EXPECT_EQ(file.err, "n52fd-image: " + taken + ": this user may not write it (Permission denied); nothing written\n");
    // The target does not exist yet, so it is the right to write in the folder that counts, and
    // the message names the folder.
    denying.deniedPath = folder.path();
    const ToolRun inFolder = tool({"create", folder.file("new.d88")}, &denying);
    EXPECT_EQ(inFolder.status, 2);
    EXPECT_EQ(inFolder.err, "n52fd-image: " + folder.file("new.d88") + ": this user may not write in its folder " +
                                folder.path() + " (Permission denied); nothing written\n");
    EXPECT_EQ(readFileBytes(taken), std::vector<std::uint8_t>({1, 2, 3}));
    EXPECT_EQ(folder.names(), std::vector<std::string>({"taken.d88"}));
}

// What killed runs to a new name left beside it goes once a run has
// written the name, and only that: a failed run clears nothing.
TEST(ImageToolCreate, aRunThatWritesANewNameClearsWhatKilledRunsLeftThere) {
    TemporaryFolder folder;
    const std::string path = folder.file("new.d88");
    // Names of the tool's unfinished files: the target's name, a fixed middle part and six letters
    // or digits.
    const std::vector<std::string> left = {"new.d88.n52fd-unfinished-a1B2c3", "new.d88.n52fd-unfinished-ZZZZZZ"};
    // Each misses one condition for removal: another middle part, too large a file, another
    // target's name, and an ending of two characters. The ending of bigger does have six letters,
    // so only its size, set below to 2 MiB against a D88 of about 1 MB, saves it.
    const std::vector<std::string> kept = {"new.d88.n52fd-notes1", "new.d88.n52fd-unfinished-bigger",
                                           "old.d88.n52fd-unfinished-a1B2c3", "new.d88.n52fd-unfinished-ab"};
    for (const std::string& name : left) writeFileBytes(folder.file(name), std::vector<std::uint8_t>(65536, 0xE5));
    for (const std::string& name : kept) writeFileBytes(folder.file(name), std::vector<std::uint8_t>(10, 0xE5));
    // Larger than the disk the run writes: no part of one.
    writeFileBytes(folder.file("new.d88.n52fd-unfinished-bigger"), std::vector<std::uint8_t>(2 << 20, 0xE5));
    const std::vector<std::string> before = folder.names();

    // A full disk fails the run first. The names must then be just as before, so the clearing has
    // to wait until the new file is in place.
    FaultyFileSystem full;
    full.writeError = ENOSPC;
    EXPECT_EQ(tool({"create", path}, &full).status, 2);
    EXPECT_EQ(folder.names(), before);

    EXPECT_EQ(tool({"create", path}).status, 0);
    // What is left is the four files that must stay and the new image; sorted, because the
    // folder's names are compared in order.
    std::vector<std::string> after = kept;
    after.push_back("new.d88");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(folder.names(), after);
    EXPECT_EQ(openDriveImage(path, {})->formatName(), "D88");
}

TEST(ImageToolCreate, failedWriteLeavesNothing) {
    TemporaryFolder folder;
    FaultyFileSystem full;
    full.writeError = ENOSPC;
    // The write fails partway, after the target was found to be free, so the unfinished file has
    // to be removed again.
    const ToolRun run = tool({"create", folder.file("disk.d88")}, &full);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "n52fd-image: " + folder.file("disk.d88") + ": cannot write: No space left on device\n");
    EXPECT_TRUE(folder.names().empty());

    // Nor does a replace that fails touch the file it would replace.
    const std::string old = folder.file("old.imd");
    writeFileBytes(old, std::vector<std::uint8_t>{9});
    FaultyFileSystem refusing;
    // Fails the last step, when the new image is already written under its temporary name. The old
    // file must keep its byte and the temporary one must go.
    refusing.renameError = EXDEV;
    EXPECT_EQ(tool({"create", "--force", old}, &refusing).status, 2);
    EXPECT_EQ(readFileBytes(old), std::vector<std::uint8_t>{9});
    EXPECT_EQ(folder.names(), std::vector<std::string>({"old.imd"}));
}

TEST(ImageToolCreate, doesNotReplaceAnImageN52fdHasOpen) {
    TemporaryFolder folder;
    const std::string path = folder.file("open.d88");
    writeFileBytes(path, encodeD88(smallN5200Disk(2)));
    // Kept in a variable so that the image stays open, and so in use, while the tool runs; without
    // it the replacement would go through.
    const auto inUse = openDriveImage(path, OpenOptions{});
    const ToolRun run = tool({"create", "--force", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "n52fd-image: " + path + ": the image is in use by another program\n");
    // Compared with == inside EXPECT_TRUE, so that a failure does not print two whole images byte
    // by byte.
    EXPECT_TRUE(readFileBytes(path) == encodeD88(smallN5200Disk(2)));
}

// Every pair of formats, on a disk every one of them holds whole.
struct ConvertCase {
    // Both are file name extensions, which pick the format on either side.
    const char* from;
    const char* to;
};

class ImageToolConvertPairs : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ImageToolConvertPairs, keepsEverySector) {
    TemporaryFolder folder;
    DiskModel disk = formattedN5200Disk(0x00);
    // Two sectors of three get a pattern and the third keeps its zeros; on cylinder 1 those are 2,
    // 5, 8 and so on. An IMD thus has to hold sectors of one repeated byte as well as sectors of
    // mixed data.
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder)
        for (unsigned head = 0; head < 2; ++head)
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors)
                if ((cylinder + sector.record) % 3 != 0)
                    sector.data = sectorPattern(cylinder, head, sector.record, sector.data.size());
    const std::string in = folder.file(std::string("in.") + GetParam().from);
    const std::string out = folder.file(std::string("out.") + GetParam().to);
    const ImageFormatEntry& from = *formatForName(in);
    // The input is encoded directly and not made by the tool, so a fault in convert cannot hide by
    // acting on both sides. The fixed header time keeps an IMD the same from run to run.
    writeFileBytes(in, encodeImage(from, disk, false, imdHeaderLine(0)));

    const ToolRun run = tool({"convert", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, in + " (" + std::string(from.name) + ") -> " + out + " (" +
                           std::string(formatForName(out)->name) + ")\n");
    // Held as a reader, so the diff below may read it too.
    const auto converted = openDriveImage(out, OpenOptions{.writeProtect = true});
    EXPECT_EQ(converted->formatName(), formatForName(out)->name);
    EXPECT_TRUE(diskDifferences(converted->disk(), disk).empty());
    // The model comparison above and the tool's own diff have to agree that nothing was lost.
    EXPECT_EQ(tool({"diff", in, out}).status, 0);
}

// All nine pairs of three formats, each with itself included, since a conversion to the same
// format also decodes and encodes the disk.
INSTANTIATE_TEST_SUITE_P(Pairs, ImageToolConvertPairs,
                         ::testing::Values(ConvertCase{"d88", "imd"}, ConvertCase{"d88", "img"},
                                           ConvertCase{"d88", "d88"}, ConvertCase{"imd", "d88"},
                                           ConvertCase{"imd", "img"}, ConvertCase{"imd", "imd"},
                                           ConvertCase{"img", "d88"}, ConvertCase{"img", "imd"},
                                           ConvertCase{"img", "img"}),
                         [](const ::testing::TestParamInfo<ConvertCase>& info) {
                             return std::string(info.param.from) + "To" + info.param.to;
                         });

TEST(ImageToolConvertDemo, d88ToImdAndBackIsTheSameFile) {
    TemporaryFolder folder;
    ASSERT_EQ(tool({"convert", demoDisk, folder.file("demo.imd")}).status, 0);
    ASSERT_EQ(tool({"convert", folder.file("demo.imd"), folder.file("back.d88")}).status, 0);
    // Equal bytes and not just an equal disk: whatever the D88 file holds has to survive the way
    // through IMD.
    EXPECT_TRUE(readFileBytes(folder.file("back.d88")) == readFileBytes(demoDisk));

    // An IMD goes on with the header and comment it came with.
    const std::vector<std::uint8_t> imd = readFileBytes(folder.file("demo.imd"));
    // .bin says nothing of a format, so --format has to decide. This file starts from a D88 and
    // gets a new header, while the next one starts from an IMD and must keep its own.
    ASSERT_EQ(tool({"convert", "--format=imd", folder.file("back.d88"), folder.file("again.bin")}).status, 0);
    ASSERT_EQ(tool({"convert", folder.file("demo.imd"), folder.file("copy.imd")}).status, 0);
    EXPECT_TRUE(readFileBytes(folder.file("copy.imd")) == imd);
    const ImdImage again("again.bin", readFileBytes(folder.file("again.bin")));
    EXPECT_NE(again.headerText().find("converted by n52fd-image from back.d88 (D88)\r\n"), std::string::npos);
    // Only the fixed start is compared, because the time of the run follows it.
    EXPECT_EQ(again.headerText().substr(0, 10), "IMD 1.18: ");
}

TEST(ImageToolConvertDemo, toRawListsTheLossesAndWritesNothing) {
    TemporaryFolder folder;
    const std::string out = folder.file("demo.img");
    const ToolRun refused = tool({"convert", demoDisk, out});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "n52fd-image: converting " + demoDisk +
                               " to raw would lose:\n"
                               "  cylinder 1 head 0 sector 2: deleted mark\n"
                               "  cylinder 1 head 0 sector 3: data CRC error\n"
                               "nothing written; give --lossy to convert anyway\n");
    EXPECT_EQ(refused.out, "");
    // The losses are found before the target is opened, so even an empty file may not appear.
    EXPECT_TRUE(folder.names().empty());

    const ToolRun lossy = tool({"convert", "--lossy", demoDisk, out});
    ASSERT_EQ(lossy.status, 0) << lossy.err;
    EXPECT_EQ(lossy.out, demoDisk + " (D88) -> " + out + " (raw), 2 losses accepted\n");
    const ToolRun diff = tool({"diff", demoDisk, out});
    EXPECT_EQ(diff.status, 1);
    // Sector 3 differs in its status but has no line about data: the raw image took over the bytes
    // as they were, and now they read as good.
    EXPECT_EQ(diff.out, "A: " + demoDisk + " (D88)\nB: " + out +
                            " (raw)\n"
                            "cyl head sec  difference\n"
                            "  1    0   2  mark: deleted -> none\n"
                            "  1    0   3  status: data CRC error (B000) -> good (0000)\n"
                            "2 sectors differ\n");
}

// Back to a disk: the demo disk as SCP for a flux writer and as HFE for a
// floppy emulator, each the same disk to diff, its deleted mark and its data
// CRC error included.
TEST(ImageToolConvertDemo, toScpAndHfeGivesTheSameDiskBack) {
    TemporaryFolder folder;
    for (const char* name : {"demo.scp", "demo.hfe"}) {
        SCOPED_TRACE(name);
        const std::string out = folder.file(name);
        const ToolRun converted = tool({"convert", demoDisk, out});
        ASSERT_EQ(converted.status, 0) << converted.err;
        // Skips the five characters of "demo." and leaves the extension.
        const std::string format = std::string(name).substr(5) == "scp" ? "SCP" : "HFE";
        EXPECT_EQ(converted.out, demoDisk + " (D88) -> " + out + " (" + format + ")\n");
        const ToolRun diff = tool({"diff", demoDisk, out});
        EXPECT_EQ(diff.status, 0) << diff.out;
        const ToolRun info = tool({"info", out});
        // diff only says that both sides are alike; these two lines show that the flux image
        // itself still reads with the fault and the mark.
        EXPECT_NE(info.out.find("  1/0/3      B000  data CRC error\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("  1/0/2      1000  deleted\n"), std::string::npos) << info.out;
    }
}

TEST(ImageToolConvert, listsWhatEachFormatCannotHold) {
    TemporaryFolder folder;
    const std::string path = folder.file("faulty.d88");
    writeFileBytes(path, encodeD88(faultyDisk(), true));
    const LoadedImage image = loadImage(path);

    // Sectors 2, 3 and 4 are not named, because an IMD holds deleted marks and data errors. Sector
    // 6 is, because faultyDisk gave it the status of a missing data field and left its bytes in
    // place.
    const std::vector<std::string> imd = conversionLosses(*image.format, *formatNamed("IMD"));
    EXPECT_EQ(imd, std::vector<std::string>({
                       "the write-protect flag",
                       "cylinder 1 head 0 sector 5: ID CRC error (IMD keeps only data errors)",
                       "cylinder 1 head 0 sector 6: data without a data mark",
                       "cylinder 1 head 0 sector 7: no ID address mark (IMD keeps only data errors)",
                       "cylinder 1 head 1: FM and MFM sectors on one track",
                       "cylinder 1 head 1: sectors of different sizes on one track",
                   }));
    const std::vector<std::string> raw = conversionLosses(*image.format, *formatNamed("raw"));
    // Also guards the range of eleven entries taken next and the back() further down.
    ASSERT_GE(raw.size(), 12u);
    // Only the start of the list is compared whole; the many lines that follow for the other
    // missing places and cylinders are sampled below. Sector 8 has two lines: the one with another
    // ID has no place in the image, and its own place has no sector.
    EXPECT_EQ(std::vector<std::string>(raw.begin(), raw.begin() + 11),
              std::vector<std::string>({
                  "the write-protect flag",
                  "cylinder 1 head 0 sector 2: deleted mark",
                  "cylinder 1 head 0 sector 3: data CRC error",
                  "cylinder 1 head 0 sector 4: deleted mark",
                  "cylinder 1 head 0 sector 4: data CRC error",
                  "cylinder 1 head 0 sector 5: ID CRC error",
                  "cylinder 1 head 0 sector 6: no data field (unavailable)",
                  "cylinder 1 head 0 sector 7: no ID address mark",
                  "cylinder 1 head 0 sector 8 (ID C9 H0): N=1 MFM has no place in a raw image",
                  "cylinder 1 head 0 sector 8: not on the disk (raw holds every sector)",
                  "cylinder 1 head 0 sector 20: not on the disk (raw holds every sector)",
              }));
    EXPECT_NE(std::find(raw.begin(), raw.end(), "cylinder 1 head 1 sector 11: N=2 FM has no place in a raw image"),
              raw.end());
    EXPECT_NE(std::find(raw.begin(), raw.end(),
                        "cylinder 2 head 1: not formatted (raw holds every track formatted)"),
              raw.end());
    EXPECT_NE(std::find(raw.begin(), raw.end(),
                        "cylinder 3 head 0: not in the image (raw holds every track formatted)"),
              raw.end());
    EXPECT_EQ(raw.back(), "cylinder 80 head 0: beyond the N5200 disk");
    // The input came from a D88, so going back to one can lose nothing; a line here would be a
    // false alarm.
    EXPECT_TRUE(conversionLosses(*image.format, *formatNamed("D88")).empty());
    for (const char* flux : {"SCP", "HFE"}) {
        SCOPED_TRACE(flux);
        EXPECT_EQ(conversionLosses(*image.format, *formatNamed(flux)),
                  std::vector<std::string>({
                      "the write-protect flag",
                      "cylinder 1 head 0 sector 7: no ID address mark (written as not found)",
                      "cylinder 1 head 1 sector 11: FM on a track written in MFM",
                  }));
    }

    // An IMD keeps a missing data field, but not a deleted mark on one.
    DiskModel unavailable = smallN5200Disk(2);
    // Sector 1 keeps its pattern under a status that says it has no data field, and it has a
    // deleted mark too; it gives one line for each.
    unavailable.sector(1, 1, 1)->status = 0xF0;
    unavailable.sector(1, 1, 1)->deleted = true;
    unavailable.sector(1, 1, 2)->status = 0xF0;
    // Sector 2 has the same status but only zeros for data, and no line is expected for it: the
    // bytes count as a loss only when there is something in them.
    unavailable.sector(1, 1, 2)->data.assign(256, 0);
    writeFileBytes(path, encodeD88(unavailable));
    EXPECT_EQ(conversionLosses(*loadImage(path).format, *formatNamed("IMD")),
              std::vector<std::string>({"cylinder 1 head 1 sector 1: deleted mark without a data field",
                                        "cylinder 1 head 1 sector 1: data without a data mark"}));
}

TEST(ImageToolConvert, refusesBadTargets) {
    TemporaryFolder folder;
    const std::string taken = folder.file("taken.imd");
    writeFileBytes(taken, std::vector<std::uint8_t>{7});
    struct Refusal {
        std::vector<std::string> words;
        std::string wantError;
    };
    // taken serves twice: as a target that already exists, and as a source whose single byte fits
    // no format.
    for (const Refusal& r : std::vector<Refusal>{
             {{"convert", demoDisk, taken}, taken + ": the file exists; give --force to replace it"},
             {{"convert", demoDisk, folder.file("out.dsk")},
              folder.file("out.dsk") + ": unknown image format: name the file .d88, .imd, .img, .scp or .hfe, or give --format"},
             {{"convert", taken, folder.file("out.d88")},
              taken + ": unknown image format: no D88, IMD, TD0, NFD, SCP, KryoFlux or HFE header, and 1 bytes is not the size of a raw N5200 "
                      "image (1,021,696 bytes)"},
             {{"convert", folder.file("gone.d88"), folder.file("out.d88")},
              folder.file("gone.d88") + ": cannot open: No such file or directory"},
             {{"convert", folder.path(), folder.file("out.d88")}, folder.path() + ": not a regular file"}}) {
        const ToolRun run = tool(r.words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "n52fd-image: " + r.wantError + "\n");
    }
    // Neither a refused target nor a source that failed may leave a file, so the folder holds only
    // what the test put there.
    EXPECT_EQ(folder.names(), std::vector<std::string>({"taken.imd"}));
    EXPECT_EQ(readFileBytes(taken), std::vector<std::uint8_t>{7});

    const ToolRun forced = tool({"convert", "--force", demoDisk, taken});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(openDriveImage(taken, {})->formatName(), "IMD");
}

TEST(ImageToolConvert, malformedInputIsNamed) {
    TemporaryFolder folder;
    const std::string path = folder.file("bad.imd");
    const std::string text = "IMD 1.18: 01/01/1990 00:00:00\r\n";
    std::vector<std::uint8_t> file(text.begin(), text.end());
    // The text header is followed by the start of one track, whose size code is 7. The reader has
    // to name that value, and not complain about the track's missing data.
    file.insert(file.end(), {0x1A, 0x03, 0x00, 0x00, 0x01, 0x07, 0x01});
    writeFileBytes(path, file);
    for (const char* verb : {"info", "dump"}) {
        const ToolRun run = tool({verb, path});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "n52fd-image: " + path + ": malformed IMD image: cylinder 0 head 0 has size code 7; "
                                                    "only 0-6 are known\n");
        EXPECT_EQ(run.out, "");
    }
    // The two other commands that read an image have to refuse it as well; for diff that is status
    // 2, since a bad file is no difference.
    EXPECT_EQ(tool({"convert", path, folder.file("out.d88")}).status, 2);
    EXPECT_EQ(tool({"diff", path, demoDisk}).status, 2);
}

TEST(ImageToolDiff, sameDiskInAnyFormatsIsEqual) {
    TemporaryFolder folder;
    ASSERT_EQ(tool({"convert", demoDisk, folder.file("demo.imd")}).status, 0);
    const ToolRun run = tool({"diff", demoDisk, folder.file("demo.imd")});
    EXPECT_EQ(run.status, 0);
    // Equal disks print nothing, not even the two lines that name the files.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(ImageToolDiff, showsWhatAnEditingSessionChanged) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    // The session below writes into this copy, so the demo disk itself stays as it is for the
    // other tests.
    writeFileBytes(path, readFileBytes(demoDisk));
    // Declared outside the block because the text is made from bytes seen during the session and
    // needed after it. The block ends before diff runs, so the image is closed by then and no
    // longer in use.
    char firstChange[64] = "";
    {
        // What the viewer's writes do, through the same drive.
        ImageDiskBios bios;
        bios.insert(0, openDriveImage(path, OpenOptions{}));
        std::vector<std::uint8_t> buffer(256);
        ASSERT_EQ(bios.call(sectorCall(0x56, 1, 0, 1, buffer)), 0x00);
        // Made before the buffer is changed, so it holds the old byte and what it will become
        // without the test having to know the demo disk's contents.
        std::snprintf(firstChange, sizeof firstChange, "data at 0x010: %02X -> %02X (3 bytes)", buffer[0x10],
                      buffer[0x10] ^ 0xFF);
        // XOR with a value other than 0 always changes a byte, so exactly three differ: the first
        // two of a run at 0x10 and the last of the sector.
        buffer[0x10] ^= 0xFF;
        buffer[0x11] ^= 0x01;
        buffer[0xFF] ^= 0x01;
        ASSERT_EQ(bios.call(sectorCall(0x55, 1, 0, 1, buffer)), 0x00);
        // The read reports the data error but fills the buffer all the same. Writing those bytes
        // back as deleted data gives the sector a new mark and a good CRC, so diff shows two lines
        // for it and none about data.
        ASSERT_EQ(bios.call(sectorCall(0x52, 1, 0, 3, buffer)), 0xB0);
        ASSERT_EQ(bios.call(sectorCall(0x59, 1, 0, 3, buffer)), 0x00);
        // The demo disk already has 0x40 throughout this sector, so the write changes its mark
        // alone.
        buffer.assign(256, 0x40);
        ASSERT_EQ(bios.call(sectorCall(0x59, 40, 1, 26, buffer)), 0x00);
    }
    // The .orig file is not made here: it appears beside the image once the drive writes to it,
    // and holds the disk as it was before.
    const ToolRun run = tool({"diff", path + ".orig", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "A: " + path + ".orig (D88)\nB: " + path +
                           " (D88)\n"
                           "cyl head sec  difference\n"
                           "  1    0   1  " + std::string(firstChange) + "\n"
                           "  1    0   3  mark: none -> deleted\n"
                           "  1    0   3  status: data CRC error (B000) -> good (0000)\n"
                           " 40    1  26  mark: none -> deleted\n"
                           "3 sectors differ\n");
    EXPECT_EQ(run.err, "");
}

TEST(ImageToolDiff, sectorsOnOneSideOnlyAndDensity) {
    DiskModel a = smallN5200Disk(2);
    DiskModel b = smallN5200Disk(2);
    // Index 4 is sector 5, so that sector is left in A alone.
    b.track(1, 1)->sectors.erase(b.track(1, 1)->sectors.begin() + 4);
    b.sector(1, 0, 9)->recording = Recording::Fm;
    // Sectors are matched by ID, so a new number makes no changed sector but two one-sided ones,
    // 10 in A and 40 in B.
    b.sector(1, 0, 10)->record = 40;
    // Both sides say that there is no data field, so the bytes A still holds under that status are
    // not compared and 0/1/3 has no line below.
    a.sector(0, 1, 3)->status = 0xF0;
    b.sector(0, 1, 3)->status = 0xF0;
    b.sector(0, 1, 3)->data.clear();
    std::vector<std::string> got;
    for (const SectorDifference& d : diskDifferences(a, b))
        got.push_back(std::to_string(d.cylinder) + "/" + std::to_string(d.head) + "/" + std::to_string(d.record) +
                      " " + d.what);
    EXPECT_EQ(got, std::vector<std::string>({"1/0/9 density: MFM -> FM", "1/0/10 only in A", "1/0/40 only in B",
                                             "1/1/5 only in A"}));
}

TEST(ImageToolDiff, unreadableImagesAreTroubleNotDifferences) {
    TemporaryFolder folder;
    const ToolRun run = tool({"diff", demoDisk, folder.file("gone.imd")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "n52fd-image: " + folder.file("gone.imd") + ": cannot open: No such file or directory\n");
    // The first image could be read, but nothing is printed until both are open, so a script never
    // sees half a comparison.
    EXPECT_EQ(run.out, "");
}

}  // namespace

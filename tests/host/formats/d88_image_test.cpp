/*
 * Exercises the D88 encoder and reader, first against fixed offsets and then against each other.
 * The encoding tests check raw bytes and decode them back into a disk model for comparison. The
 * malformed cases each damage a small valid image and expect an exact refusal from openDriveImage.
 * The variant tests write an unusual but acceptable file to a temporary folder, use it through
 * ImageDiskBios, and compare the file on disk with a copy in memory that is patched only where a
 * write should land.
 */
#include "host/formats/d88_image.h"

#include "doubles/bios_calls.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/image_refusal.h"
#include "host/formats/little_endian.h"
#include "host/images/open_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Offsets take four bytes each from 0x20, two heads to a cylinder, so cylinder 1 head 1 is entry
// 3, at 0x2C. With 82 cylinders the table ends at 0x2B0, where the first track begins.
std::size_t trackEntry(unsigned cylinder, unsigned head) { return 0x20 + 4 * (cylinder * 2 + head); }

std::uint8_t readSector(ImageDiskBios& bios, unsigned cylinder, unsigned head, unsigned sector,
                        std::vector<std::uint8_t>& buffer) {
    // Cylinder 0 head 0 is taken to be FM with 128-byte sectors and the rest MFM with 256. The
    // command and the buffer size must follow the same choice.
    const bool fm = cylinder == 0 && head == 0;
    // The 0xEE fill keeps bytes left by an earlier read from passing as the result of this one.
    buffer.assign(fm ? 128 : 256, 0xEE);
    return bios.call(sectorCall(fm ? 0x16 : 0x56, cylinder, head, sector, buffer));
}

// Takes the data by value, so the caller's vector stays as it was and can still serve as the
// expected contents. It should hold 128 bytes for cylinder 0 head 0 and 256 elsewhere.
std::uint8_t writeSector(ImageDiskBios& bios, unsigned cylinder, unsigned head, unsigned sector,
                         std::vector<std::uint8_t> data) {
    return bios.call(sectorCall(cylinder == 0 && head == 0 ? 0x15 : 0x55, cylinder, head, sector, data));
}

std::vector<std::uint8_t> pattern(unsigned cylinder, unsigned head, unsigned sector) {
    return sectorPattern(cylinder, head, sector, cylinder == 0 && head == 0 ? 128 : 256);
}

TEST(D88Encoding, ofAFullN5200DiskLaysOutEveryTrack) {
    const std::vector<std::uint8_t> file = encodeD88(formattedN5200Disk(0xE5));
    // The header takes 688 bytes, the FM track 26 * 144 = 3,744, and the other 153 tracks 26 * 272
    // = 7,072 each, which adds up to 1,086,448. The indexing below relies on this size, hence the
    // ASSERT.
    ASSERT_EQ(file.size(), 1'086'448u);
    // 0x1A is the write-protect byte, clear here, and 0x1B the media byte, where 0x20 means 2HD.
    EXPECT_EQ(file[0x1A], 0x00);
    EXPECT_EQ(file[0x1B], 0x20);
    EXPECT_EQ(u32At(file, 0x1C), file.size());
    EXPECT_EQ(u32At(file, trackEntry(0, 0)), 0x2B0u);
    EXPECT_EQ(u32At(file, trackEntry(0, 1)), 0x2B0u + 26 * (16 + 128));
    // The last formatted track must end exactly at the end of the file, so it starts one MFM
    // track, 7,072 bytes, before it.
    EXPECT_EQ(u32At(file, trackEntry(76, 1)), file.size() - 26 * (16 + 256));
    // The table has room for 82 cylinders but the disk has 77; the unused entries hold offset 0,
    // which means no track.
    for (unsigned cylinder = 77; cylinder < 82; ++cylinder) {
        EXPECT_EQ(u32At(file, trackEntry(cylinder, 0)), 0u);
        EXPECT_EQ(u32At(file, trackEntry(cylinder, 1)), 0u);
    }

    struct HeaderCase {
        unsigned cylinder, head, record;
        std::uint8_t sizeCode, density;
        std::size_t dataSize;
    };
    // The first and last sector of the FM track, then the first MFM sector and the very last one,
    // so a wrong stride between sectors or tracks shows up at the far end.
    for (const HeaderCase& c : {HeaderCase{0, 0, 1, 0, 0x40, 128}, HeaderCase{0, 0, 26, 0, 0x40, 128},
                                HeaderCase{0, 1, 1, 1, 0x00, 256}, HeaderCase{76, 1, 26, 1, 0x00, 256}}) {
        const std::size_t header = d88SectorHeader(file, c.cylinder, c.head, c.record);
        // The 16 header bytes are cylinder, head, record, size code, sector count in two bytes,
        // density, deleted mark, status, five reserved bytes and the data size. Two-byte values
        // are little-endian: 256 is stored as 0x00, 0x01.
        const std::vector<std::uint8_t> want = {
            static_cast<std::uint8_t>(c.cylinder), static_cast<std::uint8_t>(c.head),
            static_cast<std::uint8_t>(c.record),   c.sizeCode, 26, 0, c.density, 0, 0, 0, 0, 0, 0, 0,
            static_cast<std::uint8_t>(c.dataSize), static_cast<std::uint8_t>(c.dataSize >> 8)};
        EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin() + static_cast<std::ptrdiff_t>(header)))
            << "sector header " << c.cylinder << "/" << c.head << "/" << c.record;
        EXPECT_TRUE(std::all_of(file.begin() + static_cast<std::ptrdiff_t>(header + 16),
                                file.begin() + static_cast<std::ptrdiff_t>(header + 16 + c.dataSize),
                                [](std::uint8_t byte) { return byte == 0xE5; }));
    }
}

TEST(D88Encoding, readsBackAsTheSameDisk) {
    DiskModel disk = smallN5200Disk(2);
    // Each changed sector carries one oddity: a deleted mark, two different error statuses, and a
    // record number far outside 1 to 26.
    disk.sector(1, 0, 3)->deleted = true;
    disk.sector(1, 0, 4)->status = 0xB0;
    disk.sector(1, 1, 5)->status = 0xE0;
    disk.sector(1, 1, 6)->record = 0xF7;
    D88Image image("disk.d88", encodeD88(disk, true));

    EXPECT_TRUE(image.fileWriteProtected());
    // The same disk encoded without the flag must come back unprotected, so the check above cannot
    // pass by a constant answer.
    EXPECT_FALSE(D88Image("disk.d88", encodeD88(disk)).fileWriteProtected());
    for (unsigned cylinder = 0; cylinder < 82; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            // The model has fewer cylinders than the 82 the table covers. Beyond them there is
            // nothing to expect, but the image must still give a track with no sectors rather than
            // null.
            const TrackRecord* want = cylinder < disk.cylinders() ? disk.track(cylinder, head) : nullptr;
            const TrackRecord* got = image.disk().track(cylinder, head);
            ASSERT_NE(got, nullptr);
            // Must be an ASSERT: when want is null, a size of 0 is what keeps the loop below from
            // dereferencing it.
            ASSERT_EQ(got->sectors.size(), want != nullptr ? want->sectors.size() : 0u);
            for (std::size_t index = 0; index < got->sectors.size(); ++index) {
                const SectorRecord& a = want->sectors[index];
                const SectorRecord& b = got->sectors[index];
                EXPECT_EQ(std::vector<int>({a.cylinder, a.head, a.record, a.sizeCode, a.deleted}),
                          std::vector<int>({b.cylinder, b.head, b.record, b.sizeCode, b.deleted}));
                EXPECT_EQ(a.recording, b.recording);
                // A deleted sector is stored with the status a read of it gives.
                EXPECT_EQ(a.readResult(), b.readResult());
                EXPECT_EQ(a.data, b.data);
            }
        }
    }
}

struct MalformedCase {
    const char* label;
    // Changes a valid image in place; it may also resize it.
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* wantReason;
};

// Cylinders 0 and 1 formatted: track 0 at 0x2B0, the disk 0x6430 bytes.
std::vector<std::uint8_t> smallImage() { return encodeD88(smallN5200Disk(2)); }

class D88Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(D88Malformed, isRefusedWithTheFault) {
    const MalformedCase& c = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    std::vector<std::uint8_t> file = smallImage();
    // The expected texts below quote this size as 25648 and 0x6430, so a changed fixture should
    // fail here first.
    ASSERT_EQ(file.size(), 0x6430u);
    c.damage(file);
    writeFileBytes(path, file);
    EXPECT_EQ(imageErrorOf([&] { openDriveImage(path, OpenOptions{}); }), path + ": malformed D88 image: " + c.wantReason);
    // The refusal takes the lock with it.
    writeFileBytes(path, smallImage());
    EXPECT_NO_THROW(openDriveImage(path, OpenOptions{}));
}

std::size_t headerOf(const std::vector<std::uint8_t>& file, unsigned cylinder, unsigned head, unsigned record) {
    return d88SectorHeader(file, cylinder, head, record);
}

// Each case leaves the rest of the image consistent, so that the fault it names is the one
// reported. The reason must match word for word, numbers included.
INSTANTIATE_TEST_SUITE_P(
    Images, D88Malformed,
    ::testing::Values(
        MalformedCase{"truncated", [](auto& file) { file.resize(20000); },
                      "the header gives a disk of 25648 bytes, but the file holds only 20000"},
        MalformedCase{"sizeFieldBeyondTheFile", [](auto& file) { putU32(file, 0x1C, 30000); },
                      "the header gives a disk of 30000 bytes, but the file holds only 25648"},
        MalformedCase{"sizeFieldInsideTheHeader", [](auto& file) { putU32(file, 0x1C, 0x100); },
                      "the header gives a disk of 256 bytes, less than the header itself"},
        MalformedCase{"trackOffsetInsideTheHeader", [](auto& file) { putU32(file, trackEntry(1, 0), 0x100); },
                      "the track of cylinder 1 head 0 starts at 0x100, inside the header"},
        MalformedCase{"trackOffsetPastTheDisk", [](auto& file) { putU32(file, trackEntry(1, 1), 0x10000); },
                      "the track of cylinder 1 head 1 starts at 0x10000, past the end of the disk (0x6430)"},
        MalformedCase{"sectorHeaderPastTheDisk",
                      [](auto& file) {
                          // The count is raised in all 26 headers, or the reader would report that
                          // they disagree. The 27th header would then start at 0x6430, right where
                          // the disk ends.
                          for (unsigned record = 1; record <= 26; ++record)
                              putU16(file, headerOf(file, 1, 1, record) + 4, 27);
                      },
                      "a sector header on cylinder 1 head 1 runs past the end of the disk"},
        MalformedCase{"sectorDataPastTheDisk",
                      [](auto& file) {
                          // Sector 26 of the last track is the last in the file, with just 256
                          // data bytes before the end.
                          const std::size_t header = headerOf(file, 1, 1, 26);
                          // Size code and data size change together, 2 and 512, because a mismatch
                          // between them is a fault of its own.
                          file[header + 3] = 2;
                          putU16(file, header + 14, 512);
                      },
                      "the data of sector 26 on cylinder 1 head 1 runs past the end of the disk"},
        MalformedCase{"sectorCountsDisagree", [](auto& file) { putU16(file, headerOf(file, 1, 0, 6) + 4, 25); },
                      "the sectors of cylinder 1 head 0 disagree on how many there are (26 and 25)"},
        MalformedCase{"absurdSectorCount", [](auto& file) { putU16(file, headerOf(file, 0, 1, 1) + 4, 1000); },
                      "cylinder 0 head 1 claims 1000 sectors"},
        MalformedCase{"noSectors", [](auto& file) { putU16(file, headerOf(file, 0, 1, 1) + 4, 0); },
                      "cylinder 0 head 1 claims 0 sectors"},
        MalformedCase{"dataSizeNotFromN", [](auto& file) { putU16(file, headerOf(file, 1, 0, 1) + 14, 300); },
                      "sector 1 on cylinder 1 head 0 has N=1 but holds 300 bytes"},
        MalformedCase{"sizeCodeNoSectorHas", [](auto& file) { file[headerOf(file, 0, 0, 2) + 3] = 9; },
                      "sector 2 on cylinder 0 head 0 has N=9 but holds 128 bytes"},
        MalformedCase{"tracksOverlap",
                      [](auto& file) { putU32(file, trackEntry(1, 1), u32At(file, trackEntry(1, 0)) + 272); },
                      "the tracks of cylinder 1 head 0 and cylinder 1 head 1 overlap"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.label); });

// Writes to a D88 change the sector's data, deleted and status bytes and
// nothing else: not the name, reserved bytes, the sector header's reserved
// bytes nor anything after the disk.
class D88Variant : public ::testing::Test {
protected:
    // Call it once the test has finished preparing the bytes: the file is written first and then
    // opened into drive 0.
    void openImage(const std::vector<std::uint8_t>& file) {
        writeFileBytes(path, file);
        bios.insert(0, openDriveImage(path, OpenOptions{}));
    }

    // Declared first because path is built from it, and so destroyed last, after bios, which was
    // given the open image.
    TemporaryFolder folder;
    std::string path = folder.file("disk.d88");
    ImageDiskBios bios;
    std::vector<std::uint8_t> buffer;
};

TEST_F(D88Variant, oddHeaderBytesSurviveAWrite) {
    std::vector<std::uint8_t> file = smallImage();
    const char name[] = "RESCUE DISK 1";
    // sizeof counts the terminating zero, so 14 bytes are copied.
    std::copy(name, name + sizeof name, file.begin());
    std::fill(file.begin() + 0x11, file.begin() + 0x1A, 0xA5);
    const std::size_t header = headerOf(file, 1, 0, 9);
    // Bytes 9 to 13 of the sector header lie between the status byte and the data size.
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(header + 9),
              file.begin() + static_cast<std::ptrdiff_t>(header + 14), 0x5A);
    file[header + 6] = 0x01;  // a density byte some tools write for high density MFM
    openImage(file);

    std::vector<std::uint8_t> data(256, 0x77);
    ASSERT_EQ(writeSector(bios, 1, 0, 9, data), 0x00);
    // The copy in memory gets just the 256 data bytes. Comparing whole files then shows whether
    // the write disturbed the name or the filled reserved bytes.
    std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(header + 16));
    EXPECT_TRUE(readFileBytes(path) == file);
}

TEST_F(D88Variant, shortTrackTableIsRead) {
    // Older files have 160 track entries and their first track at 0x2A0.
    const std::vector<std::uint8_t> full = smallImage();
    // Drops the last four entries, 16 bytes, which belong to cylinders 80 and 81 and are zero on
    // this disk.
    std::vector<std::uint8_t> file(full.begin(), full.begin() + 0x2A0);
    file.insert(file.end(), full.begin() + 0x2B0, full.end());
    for (unsigned track = 0; track < 160; ++track) {
        const std::size_t entry = 0x20 + 4 * track;
        // The tracks moved down by the 16 dropped bytes, so the first goes from 0x2B0 to 0x2A0.
        // Zero entries stay zero, or unformatted tracks would gain an offset.
        if (u32At(file, entry) != 0) putU32(file, entry, u32At(file, entry) - 16);
    }
    putU32(file, 0x1C, file.size());
    openImage(file);

    EXPECT_EQ(readSector(bios, 0, 0, 1, buffer), 0x00);
    EXPECT_EQ(buffer, pattern(0, 0, 1));
    EXPECT_EQ(readSector(bios, 1, 1, 26, buffer), 0x00);
    EXPECT_EQ(buffer, pattern(1, 1, 26));
    EXPECT_EQ(readSector(bios, 2, 0, 1, buffer), 0xE0);

    ASSERT_EQ(writeSector(bios, 1, 1, 26, std::vector<std::uint8_t>(256, 0x33)), 0x00);
    // Sector 26 of cylinder 1 head 1 is the last in the file, so its data is the final 256 bytes.
    std::fill_n(file.end() - 256, 256, 0x33);
    EXPECT_TRUE(readFileBytes(path) == file);
}

TEST_F(D88Variant, offsetAtTheDiskEndIsAnUnformattedTrack) {
    std::vector<std::uint8_t> file = smallImage();
    // An offset equal to the disk size is accepted, unlike the larger one among the malformed
    // cases. Only this track is lost; head 1 must still read.
    putU32(file, trackEntry(1, 0), file.size());
    openImage(file);
    EXPECT_EQ(readSector(bios, 1, 0, 1, buffer), 0xE0);
    EXPECT_EQ(readSector(bios, 1, 1, 1, buffer), 0x00);
    EXPECT_EQ(buffer, pattern(1, 1, 1));
}

TEST_F(D88Variant, multiDiskFileUsesTheFirstAndKeepsTheRest) {
    const std::vector<std::uint8_t> first = smallImage();
    DiskModel other = formattedN5200Disk(0x99);
    std::vector<std::uint8_t> file = first;
    const std::vector<std::uint8_t> second = encodeD88(other);
    file.insert(file.end(), second.begin(), second.end());
    openImage(file);

    EXPECT_EQ(readSector(bios, 1, 0, 4, buffer), 0x00);
    EXPECT_EQ(buffer, pattern(1, 0, 4));
    // Cylinder 5 is formatted on the second disk but not on the first, so a successful read would
    // mean the two had been mixed up.
    EXPECT_EQ(readSector(bios, 5, 0, 1, buffer), 0xE0);

    ASSERT_EQ(writeSector(bios, 1, 0, 4, std::vector<std::uint8_t>(256, 0x44)), 0x00);
    const std::vector<std::uint8_t> written = readFileBytes(path);
    ASSERT_EQ(written.size(), file.size());
    // The second disk starts where the first one's size ends and must come through the write byte
    // for byte.
    EXPECT_TRUE(std::equal(second.begin(), second.end(), written.begin() + static_cast<std::ptrdiff_t>(first.size())));
    const std::size_t header = headerOf(file, 1, 0, 4);
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(header + 16), 256, 0x44);
    EXPECT_TRUE(written == file);
}

TEST_F(D88Variant, blankDiskOfHeaderOnlyOpens) {
    openImage(encodeD88(DiskModel(77, 2)));
    // With no tracks the file is the header alone, so an offset table of zeros must not count as
    // malformed.
    EXPECT_EQ(readFileBytes(path).size(), 0x2B0u);
    EXPECT_EQ(readSector(bios, 0, 0, 1, buffer), 0xE0);
}

}  // namespace

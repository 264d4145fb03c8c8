/*
 * Builds a raw disk image in a temporary folder, opens it as drive 0 of an ImageDiskBios and
 * checks reads, writes and refusals through BIOS calls. The pattern supplies the file's bytes and
 * rawOffset finds a sector in them, so expected data never passes through the image code under
 * test. Each test gets a fresh rig with its own file, and compares against the untouched copy kept
 * in memory.
 */
#include "host/formats/raw_image.h"

#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/image_fixtures.h"
#include "host/images/open_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every sector of the disk in the pattern, laid out track after track.
std::vector<std::uint8_t> rawPatternImage() {
    std::vector<std::uint8_t> file;
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder)
        for (unsigned head = 0; head < 2; ++head)
            for (unsigned record = 1; record <= 26; ++record)
                for (std::size_t at = 0; at < (cylinder == 0 && head == 0 ? 128u : 256u); ++at)
                    file.push_back(patternByte(cylinder, head, record, at));
    return file;
}

// Where a sector's bytes lie: the FM track first, then 6,656-byte tracks.
std::size_t rawOffset(unsigned cylinder, unsigned head, unsigned record) {
    if (cylinder == 0 && head == 0) return (record - 1) * 128;
    // Cylinder 0 head 1 is the first 6,656-byte track, hence the minus 1. Cylinder 5 head 1 record
    // 7 lies at 3,328 + 10 * 6,656 + 6 * 256 = 71,424.
    return 26 * 128 + (cylinder * 2 + head - 1) * 26 * 256 + (record - 1) * 256;
}

class RawImageRig : public ::testing::Test {
protected:
    RawImageRig() {
        writeFileBytes(path, original);
        bios.insert(0, openDriveImage(path, OpenOptions{}));
    }

    std::uint8_t call(std::uint8_t command, unsigned cylinder, unsigned head, unsigned record, unsigned sizeCode,
                      std::vector<std::uint8_t>& buffer) {
        BiosCall request;
        request.command = command;
        request.unit = 0x90;
        // The request's length has 16 bits: a buffer over 65,535 bytes would wrap here.
        request.length = static_cast<std::uint16_t>(buffer.size());
        request.sizeCode = static_cast<std::uint8_t>(sizeCode);
        request.cylinder = static_cast<std::uint8_t>(cylinder);
        request.head = static_cast<std::uint8_t>(head);
        request.sector = static_cast<std::uint8_t>(record);
        request.buffer = buffer.data();
        return bios.call(request);
    }

    TemporaryFolder folder;
    // Members are built in declaration order, so folder must stay above path; both path and
    // original are ready when the constructor body writes the file.
    std::string path = folder.file("disk.img");
    std::vector<std::uint8_t> original = rawPatternImage();
    ImageDiskBios bios;
};

TEST_F(RawImageRig, readsEverySectorGoodFromItsPlace) {
    ASSERT_EQ(original.size(), RawImage::fileSize);
    EXPECT_EQ(bios.image(0)->formatName(), "raw");
    EXPECT_FALSE(bios.image(0)->writeProtected());
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder) {
        for (unsigned head = 0; head < 2; ++head) {
            const bool fm = cylinder == 0 && head == 0;
            for (unsigned record = 1; record <= 26; ++record) {
                std::vector<std::uint8_t> buffer(fm ? 128 : 256, 0xEE);
                ASSERT_EQ(call(fm ? 0x16 : 0x56, cylinder, head, record, fm ? 0 : 1, buffer), 0x00);
                const auto from = original.begin() + static_cast<std::ptrdiff_t>(rawOffset(cylinder, head, record));
                ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), from))
                    << "sector " << cylinder << "/" << head << "/" << record;
            }
        }
    }
    std::vector<std::uint8_t> buffer(256);
    // Two calls with the wrong recording for the track, 0x56 on the FM one and 0x16 on an MFM one;
    // then a record past the 26 of a track, which has its own code, and a cylinder past the last,
    // 76.
    EXPECT_EQ(call(0x56, 0, 0, 1, 0, buffer), 0xE0);
    EXPECT_EQ(call(0x16, 1, 0, 1, 1, buffer), 0xE0);
    EXPECT_EQ(call(0x56, 1, 0, 27, 1, buffer), 0xC0);
    EXPECT_EQ(call(0x56, 77, 0, 1, 1, buffer), 0xE0);
}

TEST_F(RawImageRig, writeChangesOnlyThatSectorsBytes) {
    std::vector<std::uint8_t> data(256, 0x6D);
    ASSERT_EQ(call(0x55, 5, 1, 7, 1, data), 0x00);
    std::vector<std::uint8_t> fm(128, 0x2F);
    ASSERT_EQ(call(0x15, 0, 0, 26, 0, fm), 0x00);

    std::vector<std::uint8_t> want = original;
    std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(rawOffset(5, 1, 7)), 256, 0x6D);
    std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(rawOffset(0, 0, 26)), 128, 0x2F);
    // The whole file is compared while the image is still open, so a stray byte elsewhere or a
    // write not yet in the file fails here.
    EXPECT_TRUE(readFileBytes(path) == want);

    std::vector<std::uint8_t> buffer(256);
    ASSERT_EQ(call(0x56, 5, 1, 7, 1, buffer), 0x00);
    EXPECT_EQ(buffer, data);
}

TEST_F(RawImageRig, deletedDataCannotBeHeld) {
    std::vector<std::uint8_t> data(256, 0x6D);
    EXPECT_EQ(call(0x59, 3, 0, 1, 1, data), 0x40);
    EXPECT_EQ(bios.lastHostError(),
              path + ": raw images cannot hold a deleted-data mark; convert the image to D88 to write deleted data");
    EXPECT_TRUE(readFileBytes(path) == original);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"disk.img"});

    std::vector<std::uint8_t> buffer(256);
    // The refused write must not linger in memory either: the next read still gives the original
    // bytes.
    EXPECT_EQ(call(0x56, 3, 0, 1, 1, buffer), 0x00);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(),
                           original.begin() + static_cast<std::ptrdiff_t>(rawOffset(3, 0, 1))));
}

}  // namespace

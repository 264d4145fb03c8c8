/*
 * Opens image files through openDriveImage and checks which format is chosen, which files are
 * refused and with what text, who may hold one file at the same time, and what makes an image
 * write-protected. Every test builds its files in its own temporary folder. An open image holds
 * its file until the returned object is destroyed, so the tests steer sharing by scopes and by
 * temporaries that end with their statement.
 */
#include "host/images/open_image.h"

#include "host/formats/d88_image.h"
#include "host/formats/hfe_image.h"
#include "host/images/drive_image.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/formats/raw_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Turns the outcome into text: the refusal's message, or "opened". The image is dropped at once,
// so a successful probe keeps no hold on the file. An exception of another type passes through and
// fails the test.
std::string openError(const std::string& path, const OpenOptions& options = {}) {
    try {
        openDriveImage(path, options);
    } catch (const ImageError& error) {
        return error.what();
    }
    return "opened";
}

// The format comes from the bytes, whatever the name says.
TEST(OpenImage, knowsTheFormatByContent) {
    TemporaryFolder folder;
    writeFileBytes(folder.file("d88.img"), encodeD88(smallN5200Disk(2)));
    // The names are crossed on purpose: raw content under a .d88 name here, D88 content under .img
    // above.
    writeFileBytes(folder.file("raw.d88"), std::vector<std::uint8_t>(RawImage::fileSize, 0xE5));
    writeFileBytes(folder.file("full.d88"), encodeD88(formattedN5200Disk(0xE5)));
    EXPECT_EQ(openDriveImage(folder.file("d88.img"), {})->formatName(), "D88");
    EXPECT_EQ(openDriveImage(folder.file("raw.d88"), {})->formatName(), "raw");
    EXPECT_EQ(openDriveImage(folder.file("full.d88"), {})->formatName(), "D88");
}

TEST(OpenImage, rawDiskWhoseFirstBytesLookLikeAHeaderStaysRaw) {
    TemporaryFolder folder;
    std::vector<std::uint8_t> raw(RawImage::fileSize, 0x00);
    raw[0x1B] = 0x20;
    // Together with the next byte this reads, low byte first, as 0x02B0 or 688, the length of a
    // D88 header with 164 track entries of 4 bytes after the first 32 bytes.
    raw[0x20] = 0xB0;
    raw[0x21] = 0x02;
    // Without this the test could pass for the wrong reason: the bytes must really satisfy the D88
    // check for the raw size to be what decides.
    ASSERT_TRUE(D88Image::recognizes(raw));
    writeFileBytes(folder.file("disk.img"), raw);
    EXPECT_EQ(openDriveImage(folder.file("disk.img"), {})->formatName(), "raw");
}

struct RefusalCase {
    const char* label;
    std::vector<std::uint8_t> bytes;
    const char* wantReason;
};

class OpenImageRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OpenImageRefusal, namesTheFileAndTheFault) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.img");
    writeFileBytes(path, GetParam().bytes);
    EXPECT_EQ(openError(path), path + ": " + GetParam().wantReason);
}

// Copies the characters without a terminating null, so the sample letter below counts exactly 50
// bytes, its newline included.
std::vector<std::uint8_t> text(const std::string& value) { return {value.begin(), value.end()}; }

// The raw size must match exactly in both directions: 1,021,696 less one track of 6656 is
// 1,015,040 and is refused, and so is a single byte too many. The message prints the measured size
// without separators and the wanted one with them.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenImageRefusal,
    ::testing::Values(
        RefusalCase{"emptyFile", {},
                    "unknown image format: no D88, IMD, TD0, NFD, SCP, KryoFlux or HFE header, and 0 bytes is not the size of a raw N5200 image "
                    "(1,021,696 bytes)"},
        RefusalCase{"textFile", text("Dear customer, the disk is in the post. Yours, N.\n"),
                    "unknown image format: no D88, IMD, TD0, NFD, SCP, KryoFlux or HFE header, and 50 bytes is not the size of a raw N5200 image "
                    "(1,021,696 bytes)"},
        RefusalCase{"rawOneTrackShort", std::vector<std::uint8_t>(RawImage::fileSize - 6656, 0xE5),
                    "unknown image format: no D88, IMD, TD0, NFD, SCP, KryoFlux or HFE header, and 1015040 bytes is not the size of a raw N5200 image "
                    "(1,021,696 bytes)"},
        RefusalCase{"rawOneByteLong", std::vector<std::uint8_t>(RawImage::fileSize + 1, 0x00),
                    "unknown image format: no D88, IMD, TD0, NFD, SCP, KryoFlux or HFE header, and 1021697 bytes is not the size of a raw N5200 image "
                    "(1,021,696 bytes)"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

TEST(OpenImage, missingFileIsNamed) {
    TemporaryFolder folder;
    const std::string path = folder.file("gone.d88");
    EXPECT_EQ(openError(path), path + ": cannot open: No such file or directory");
    // A folder does exist, so it is refused for its kind and not as a missing file.
    EXPECT_EQ(openError(folder.path()), folder.path() + ": not a regular file");
}

// A capture is never written, so every run that opens it shares it, a
// viewer that may write what it opens included; an image that may be
// written keeps such a viewer out while readers hold it.
TEST(OpenImage, aCaptureIsSharedByEveryRunThatOpensIt) {
    TemporaryFolder folder;
    const std::string capture = folder.file("disk.hfe");
    writeFileBytes(capture, writeHfe(smallN5200Disk(2), {}));
    const std::string image = folder.file("disk.d88");
    writeFileBytes(image, encodeD88(smallN5200Disk(2)));
    {
        // Opened without write protection, yet it shuts nobody out, because the file is a capture.
        auto viewer = openDriveImage(capture, {});
        EXPECT_EQ(openError(capture, OpenOptions{.writeProtect = true}), "opened");
        EXPECT_EQ(openError(capture), "opened");
    }
    {
        // The same pair in the other order: the reader is first and the viewer comes second. The
        // block above has ended, so its hold is gone.
        auto reader = openDriveImage(capture, OpenOptions{.writeProtect = true});
        EXPECT_EQ(openError(capture), "opened");
    }
    {
        auto reader = openDriveImage(image, OpenOptions{.writeProtect = true});
        // A reader blocks an opener that may write, while the next line shows that a second reader
        // is let in.
        EXPECT_EQ(openError(image), image + ": the image is in use by another program");
        EXPECT_EQ(openError(image, OpenOptions{.writeProtect = true}), "opened");
    }
}

TEST(OpenImage, secondOpenOfTheSameImageIsRefused) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, encodeD88(smallN5200Disk(2)));
    {
        // The inner scope sets how long the hold lasts; once it closes, the same path opens again.
        auto first = openDriveImage(path, {});
        EXPECT_EQ(openError(path), path + ": the image is in use by another program");
        // Even read-only: a second viewer would show what the first one overwrites.
        EXPECT_EQ(openError(path, OpenOptions{.writeProtect = true}), path + ": the image is in use by another program");
    }
    EXPECT_EQ(openError(path), "opened");
}

TEST(OpenImage, writeProtectionComesFromFlagOptionAndPermissions) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    const std::string flagged = folder.file("flagged.d88");
    writeFileBytes(path, encodeD88(smallN5200Disk(2)));
    writeFileBytes(flagged, encodeD88(smallN5200Disk(2), true));
    // Only the folder is denied here, and the file itself stays writable; that alone is enough to
    // make the image write-protected.
    FaultyFileSystem deniedFolder;
    deniedFolder.deniedPath = folder.path();

    // The plain case comes first as the baseline. Each image here is a temporary that dies with
    // its statement, so the later opens of the same path aren't refused as in use.
    EXPECT_FALSE(openDriveImage(path, {})->writeProtected());
    EXPECT_TRUE(openDriveImage(flagged, {})->writeProtected());
    EXPECT_TRUE(openDriveImage(path, OpenOptions{.writeProtect = true})->writeProtected());
    EXPECT_TRUE(openDriveImage(path, OpenOptions{.fileSystem = &deniedFolder})->writeProtected());
}

}  // namespace

#include "host/images/open_image.h"

#include "doubles/flux_encoder.h"
#include "doubles/flux_files.h"
#include "doubles/oversized_images.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string openError(const std::string& path) {
    try {
        openImage(path, OpenOptions{.writeProtect = true});
    } catch (const ImageError& error) {
        return error.what();
    }
    return "opened";
}

// Each file a reader once took gigabytes or minutes for is refused, as the
// viewer and every verb open it, in one line naming the bound it breaks.
TEST(OversizedImages, areRefusedByWhatADiskHolds) {
    const std::map<std::string, std::string> refusals = {
        {"long-ticks.scp",
         "malformed SCP image: resolution 255: ticks of 6400 ns, longer than a cell of the slowest recording (4000 ns)"},
        {"one-block.scp", "malformed SCP image: 255 revolutions a track, more than the 32 a capture takes"},
        {"long-block.scp",
         "malformed SCP image: cylinder 0 head 0 holds 4200000 cells in 30 revolutions, more than the 4194304 a "
         "track's capture may hold"},
        {"overflow-cells.scp",
         "malformed SCP image: the flux of cylinder 0 head 0: a revolution between index pulses of 64881 ms, longer "
         "than a revolution at 150 rpm (400 ms)"},
        {"skipped.td0",
         "malformed TD0 image: the sectors up to cylinder 0 head 1 hold more than the 5636096 bytes a disk holds"},
        {"skipped-compressed.td0",
         "malformed TD0 image: the sectors up to cylinder 0 head 1 hold more than the 5636096 bytes a disk holds"},
        {"track00.0.raw",
         "malformed KryoFlux stream: 3932.2 s of flux on one track, longer than 33 revolutions at 150 rpm"},
        {"slow.hfe",
         "malformed HFE image: a bit rate of 1 kbit/s: cells of 500000 ns, longer than a cell of the slowest "
         "recording (4000 ns)"},
        {"packed.imd",
         "malformed IMD image: the sectors up to cylinder 5 head 0 hold more than the 5636096 bytes a disk holds"},
    };
    for (const OversizedImage& image : oversizedImages()) {
        SCOPED_TRACE(image.name + ": " + image.claim);
        // A folder each, so that no two KryoFlux track files make one set.
        TemporaryFolder folder;
        const std::string path = folder.file(image.name);
        writeFileBytes(path, image.bytes);
        ASSERT_EQ(refusals.count(image.name), 1u);
        EXPECT_EQ(openError(path), path + ": " + refusals.at(image.name));
    }
}

// A stream file has no size of its own: one of gigabytes, sparse on the
// disk, is refused by its size before a byte of it is read.
TEST(OversizedImages, aKryoFluxTrackOfGigabytesIsRefusedUnread) {
    TemporaryFolder folder;
    const std::string path = folder.file("track00.0.raw");
    writeSparseKryoFluxTrack(path, std::uint64_t{3} << 30);
    EXPECT_EQ(openError(path), path +
                                   ": malformed KryoFlux stream: 3221225472 bytes, more than the stream of a track "
                                   "takes (16777216)");
}

// The file's size is no bound of a flux capture: one larger than any image
// read whole, its tracks far into it, opens and decodes, as a long capture
// of a whole disk does.
TEST(OversizedImages, aFluxCaptureLargerThanAnyImageReadWholeOpens) {
    TemporaryFolder folder;
    const DiskModel disk = formattedN5200Disk(0xE5);
    FluxEncoding encoding;
    encoding.revolutions = 12;
    ScpLayout layout;
    layout.tracks.push_back(scpTrackOf(1, 0, encodeFluxTrack(*disk.track(1, 0), 1, 0, encoding)));
    std::vector<std::uint8_t> bytes = scpFile(layout);
    ASSERT_LT(bytes.size(), std::size_t{16} << 20);
    // The track's header and flux moved 80 MB in, a hole before them.
    constexpr std::uint32_t moved = 80u << 20;
    const std::uint32_t header = static_cast<std::uint32_t>(bytes[0x18] | bytes[0x19] << 8 | bytes[0x1A] << 16 |
                                                            bytes[0x1B] << 24);
    const std::uint32_t at = header + moved;
    for (unsigned shift = 0; shift < 4; ++shift) bytes[0x18 + shift] = static_cast<std::uint8_t>(at >> 8 * shift);
    const std::string path = folder.file("long.scp");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), header, 0), static_cast<ssize_t>(header));
    ASSERT_EQ(::pwrite(fd, bytes.data() + header, bytes.size() - header, at),
              static_cast<ssize_t>(bytes.size() - header));
    ::close(fd);
    ASSERT_GT(std::filesystem::file_size(path), std::uintmax_t{64} << 20);

    const OpenedImage opened = openImage(path, OpenOptions{.writeProtect = true});
    const DecodedTrack* track = opened.format->decodedTrack(1, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->revolutions, 12u);
    ASSERT_EQ(track->sectors.size(), 26u);
    for (const DecodedSector& sector : track->sectors) EXPECT_EQ(sector.copies.size(), 12u);
    for (const SectorRecord& sector : opened.format->disk().track(1, 0)->sectors) EXPECT_EQ(sector.status, biosResult::ok);
}

}  // namespace

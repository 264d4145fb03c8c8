// Every format tells a blank track, which the file holds, from a track the
// file does not hold at all (a capture of some cylinders only), and the
// writers keep the two apart.

#include "doubles/flux_encoder.h"
#include "doubles/nfd_writer.h"
#include "doubles/td0_writer.h"
#include "host/formats/d88_image.h"
#include "host/formats/flux_image.h"
#include "host/formats/imd_image.h"
#include "host/formats/little_endian.h"
#include "host/formats/nfd_image.h"
#include "host/formats/td0_image.h"
#include "host/image_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Cylinders 0-2 read, 2/0 of them blank; the rest of the disk never read.
DiskModel partialDisk() {
    DiskModel disk = smallN5200Disk(3);
    disk.track(2, 0)->sectors.clear();
    disk.track(2, 0)->readBlank = true;
    return disk;
}

// "held", "blank" or "absent" for every track of the N5200's cylinders, as a line of letters.
std::string heldTracks(const DiskModel& disk) {
    std::string text;
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder)
        for (unsigned head = 0; head < n5200::heads; ++head) {
            const TrackRecord& track = *disk.track(cylinder, head);
            text += !track.inImage() ? '-' : track.sectors.empty() ? 'b' : 'h';
        }
    return text;
}

const std::string partialHeld = "hhhh" "bh" + std::string(148, '-');

TEST(TracksHeld, theWritersKeepABlankTrackApartFromOneNeverRead) {
    const DiskModel disk = partialDisk();
    ASSERT_EQ(heldTracks(disk), partialHeld);
    const std::vector<std::uint8_t> d88 = encodeD88(disk);
    // The D88 way: the blank track points to the end of the disk, the rest has no offset.
    EXPECT_EQ(u32At(d88, 0x20 + 4 * (2 * 2 + 0)), d88.size());
    EXPECT_EQ(u32At(d88, 0x20 + 4 * (3 * 2 + 0)), 0u);
    EXPECT_EQ(heldTracks(D88Image("disk.d88", d88).disk()), partialHeld);
    EXPECT_EQ(heldTracks(ImdImage("disk.imd", encodeImd(disk, imdHeaderLine(0))).disk()), partialHeld);
}

struct ReaderCase {
    const char* label;
    std::function<std::unique_ptr<ImageFormat>()> open;
};

class TracksHeldByReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(TracksHeldByReader, saysWhatItsFileHolds) { EXPECT_EQ(heldTracks(GetParam().open()->disk()), partialHeld); }

INSTANTIATE_TEST_SUITE_P(
    Formats, TracksHeldByReader,
    ::testing::Values(
        // An IMD track record of no sectors is a blank track.
        ReaderCase{"imd",
                   [] {
                       DiskModel disk = partialDisk();
                       disk.track(2, 0)->readBlank = false;
                       std::vector<std::uint8_t> file = encodeImd(disk, imdHeaderLine(0));
                       // Mode, cylinder 2, head 0, no sectors, size code 1: the track read blank.
                       file.insert(file.end(), {3, 2, 0, 0, 1});
                       return std::make_unique<ImdImage>("disk.imd", file);
                   }},
        ReaderCase{"td0",
                   [] {
                       Td0Layout layout = td0LayoutOf(partialDisk());
                       Td0Track blank;
                       blank.cylinder = 2;
                       layout.tracks.insert(layout.tracks.begin() + 4, blank);
                       return std::make_unique<Td0Image>("disk.td0", td0File(layout));
                   }},
        ReaderCase{"scp",
                   [] {
                       auto source = std::make_unique<EncodedFluxSource>(partialDisk(), FluxEncoding{});
                       for (unsigned cylinder = 3; cylinder < n5200::cylinders; ++cylinder)
                           for (unsigned head = 0; head < n5200::heads; ++head) source->leaveOut(cylinder, head);
                       return std::make_unique<FluxImage>("disk.scp", std::move(source));
                   }}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.label); });

// An NFD r0 has room for every track in its table: what holds no sector there is blank.
TEST(TracksHeld, nfdR0HoldsEveryTrackOfItsTable) {
    const std::vector<std::uint8_t> file = nfdR0File(partialDisk());
    const NfdImage image("disk.nfd", file);
    EXPECT_EQ(heldTracks(image.disk()), "hhhh" "bh" + std::string(148, 'b'));
}

}  // namespace

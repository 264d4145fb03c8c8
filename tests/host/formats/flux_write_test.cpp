// Writing a disk back out as flux: SCP for a flux writer, HFE for a floppy
// emulator. Each reads back through n52fd as the same disk, marks and faults
// included, follows its format's layout, and holds the cells an independent
// encoder writes of the same disk.

#include "host/flux_fixtures.h"
#include "host/formats/d88_image.h"
#include "host/formats/hfe_image.h"
#include "host/formats/image_format_table.h"
#include "host/formats/little_endian.h"
#include "host/formats/memory_image_file.h"
#include "host/formats/scp_image.h"
#include "host/same_disk.h"
#include "host/sample_disks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every fault a flux can show, on both recordings.
DiskModel faultyDisk() {
    DiskModel disk = smallN5200Disk(n5200::cylinders);
    disk.sector(0, 0, 5)->deleted = true;
    disk.sector(0, 0, 9)->status = biosResult::dataCrcError;
    disk.sector(1, 0, 2)->deleted = true;
    disk.sector(1, 0, 3)->status = biosResult::dataCrcError;
    disk.sector(1, 0, 4)->status = biosResult::dataCrcError;
    disk.sector(1, 0, 4)->deleted = true;
    disk.sector(1, 0, 5)->status = biosResult::idCrcError;
    disk.sector(1, 0, 6)->status = biosResult::missingDataMark;
    disk.sector(1, 0, 7)->status = biosResult::noData;
    disk.sector(0, 0, 20)->status = biosResult::missingDataMark;
    disk.track(40, 1)->sectors.clear();
    disk.track(40, 1)->readBlank = true;
    return disk;
}

struct FluxWriter {
    const char* name;
    Bytes (*write)(const DiskModel& disk, const WriteSettings& settings);
    std::unique_ptr<ImageFormat> (*read)(const ImageFile& file);
};
const FluxWriter writers[] = {{"SCP", writeScp, readScp}, {"HFE", writeHfe, readHfe}};

Bytes fixtureSide(const Bytes& hfe, unsigned cylinder, unsigned head) {
    const std::size_t offset = std::size_t{u16At(hfe, 512 + 4 * cylinder)} * 512;
    const std::size_t sideBytes = u16At(hfe, 512 + 4 * cylinder + 2) / 2;
    Bytes side;
    for (std::size_t at = 0; side.size() < sideBytes; at += 512) {
        const std::size_t count = std::min<std::size_t>(256, sideBytes - side.size());
        side.insert(side.end(), hfe.begin() + static_cast<std::ptrdiff_t>(offset + at + head * 256),
                    hfe.begin() + static_cast<std::ptrdiff_t>(offset + at + head * 256 + count));
    }
    return side;
}

// The flux words of one revolution of a track of an SCP file.
std::vector<std::uint32_t> scpRevolution(const Bytes& scp, unsigned entry, unsigned revolution) {
    const std::size_t header = u32At(scp, 0x10 + 4 * entry);
    const std::size_t words = u32At(scp, header + 8 + 12 * revolution);
    const std::size_t at = header + u32At(scp, header + 12 + 12 * revolution);
    std::vector<std::uint32_t> ticks;
    std::uint32_t carry = 0;
    for (std::size_t word = 0; word < words; ++word) {
        const std::uint32_t value = scp[at + 2 * word] << 8 | scp[at + 2 * word + 1];
        if (value == 0) {
            carry += 0x10000;
            continue;
        }
        ticks.push_back(carry + value);
        carry = 0;
    }
    return ticks;
}

}  // namespace

TEST(FluxWrite, aDiskComesBackAsItselfMarksAndFaultsIncluded) {
    const DiskModel disk = faultyDisk();
    for (const FluxWriter& writer : writers) {
        SCOPED_TRACE(writer.name);
        std::vector<std::string> losses;
        formatNamed(writer.name)->losses(disk, losses);
        EXPECT_TRUE(losses.empty()) << losses.front();
        const Bytes file = writer.write(disk, {});
        const std::unique_ptr<ImageFormat> back = writer.read(MemoryImageFile("disk", file));
        EXPECT_EQ(readDifferences(disk, back->disk()), "");
        // A B000 sector is B000 again, its bytes as they were.
        EXPECT_EQ(back->disk().track(1, 0)->sectors[2].readResult(), biosResult::dataCrcError);
    }
}

TEST(FluxWrite, theScpFollowsItsLayout) {
    const Bytes scp = writeScp(faultyDisk(), {});
    ASSERT_GE(scp.size(), 0x2B0u);
    EXPECT_EQ(std::string(scp.begin(), scp.begin() + 3), "SCP");
    EXPECT_EQ(scp[5], 1);          // one revolution a track
    EXPECT_EQ(scp[6], 0);
    EXPECT_EQ(scp[7], 153);        // 77 cylinders of two heads
    EXPECT_EQ(scp[8] & 0x07, 0x07);  // cued at the index, 96 tpi, 360 rpm
    EXPECT_EQ(scp[9], 0);          // 16-bit words
    EXPECT_EQ(scp[0x0B], 0);       // 25 ns ticks
    std::uint32_t sum = 0;
    for (std::size_t at = 0x10; at < scp.size(); ++at) sum += scp[at];
    EXPECT_EQ(u32At(scp, 0x0C), sum);
    for (unsigned entry = 0; entry < 154; ++entry) {
        SCOPED_TRACE(entry);
        const std::size_t header = u32At(scp, 0x10 + 4 * entry);
        ASSERT_NE(header, 0u);
        EXPECT_EQ(std::string(scp.begin() + static_cast<std::ptrdiff_t>(header), scp.begin() + static_cast<std::ptrdiff_t>(header + 3)), "TRK");
        EXPECT_EQ(scp[header + 3], entry);
        // One turn at 360 rpm, and the flux words fill exactly that.
        EXPECT_EQ(u32At(scp, header + 4), 6'666'667u);
        std::uint64_t total = 0;
        for (const std::uint32_t ticks : scpRevolution(scp, entry, 0)) total += ticks;
        EXPECT_LE(total, 6'666'667u);
        EXPECT_GT(total, 6'666'667u - 200);
    }
    EXPECT_EQ(u32At(scp, 0x10 + 4 * 154), 0u);
}

TEST(FluxWrite, theHfeFollowsItsLayout) {
    const Bytes hfe = writeHfe(faultyDisk(), {});
    EXPECT_EQ(std::string(hfe.begin(), hfe.begin() + 8), "HXCPICFE");
    EXPECT_EQ(hfe[0x09], 77);
    EXPECT_EQ(hfe[0x0A], 2);
    EXPECT_EQ(u16At(hfe, 0x0C), 500);
    EXPECT_EQ(u16At(hfe, 0x12), 1);
    EXPECT_EQ(hfe[0x14], 0xFF);  // writable
    EXPECT_EQ(hfe.size() % 512, 0u);
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder) {
        SCOPED_TRACE(cylinder);
        // Each side a turn of 1 us cells; block after block of both sides.
        EXPECT_EQ(u16At(hfe, 512 + 4 * cylinder + 2), 2 * 20'832);
        EXPECT_EQ(u16At(hfe, 512 + 4 * cylinder), 2 + 82 * cylinder);
    }
    EXPECT_EQ(writeHfe(faultyDisk(), WriteSettings{.writeProtected = true, .imdHeader = {}})[0x14], 0x00);
}

// The known disk of the flux fixtures, written here, holds the cells the
// independent encoder wrote of it: the same HFE track for track, the same
// flux within a tick.
TEST(FluxWrite, holdsTheCellsAnIndependentEncoderWritesOfTheSameDisk) {
    const Bytes source = fluxFixture("source.d88");
    ASSERT_FALSE(source.empty());
    const DiskModel disk = D88Image("source.d88", source).disk();

    const Bytes ours = writeHfe(disk, {});
    const Bytes theirs = fluxFixture("full.hfe");
    ASSERT_FALSE(theirs.empty());
    for (unsigned cylinder = 0; cylinder < 77; ++cylinder)
        for (unsigned head = 0; head < 2; ++head)
            ASSERT_TRUE(fixtureSide(ours, cylinder, head) == fixtureSide(theirs, cylinder, head))
                << cylinder << "/" << head;

    const Bytes scp = writeScp(disk, {});
    const Bytes theirScp = fluxFixture("source.scp");
    ASSERT_FALSE(theirScp.empty());
    for (unsigned entry = 0; entry < 6; ++entry) {
        SCOPED_TRACE(entry);
        const std::vector<std::uint32_t> a = scpRevolution(scp, entry, 0);
        const std::vector<std::uint32_t> b = scpRevolution(theirScp, entry, 0);
        ASSERT_EQ(a.size(), b.size());
        std::uint32_t furthest = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            furthest = std::max(furthest, a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
        EXPECT_LE(furthest, 1u);
    }
}

// A capture of some cylinders only stays one: the SCP holds just the tracks
// the image holds, the HFE just its cylinders, and a blank track is blank.
TEST(FluxWrite, holdsTheTracksTheImageHoldsAndNoOther) {
    DiskModel partial(n5200::cylinders, n5200::heads);
    const DiskModel full = smallN5200Disk(n5200::cylinders);
    for (unsigned cylinder = 0; cylinder < 3; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) *partial.track(cylinder, head) = *full.track(cylinder, head);
    partial.track(2, 1)->sectors.clear();
    partial.track(2, 1)->readBlank = true;

    const Bytes scp = writeScp(partial, {});
    EXPECT_EQ(scp[6], 0);
    EXPECT_EQ(scp[7], 5);
    for (unsigned entry = 6; entry < 168; ++entry) EXPECT_EQ(u32At(scp, 0x10 + 4 * entry), 0u) << entry;
    EXPECT_EQ(writeHfe(partial, {})[0x09], 3);
    for (const FluxWriter& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::unique_ptr<ImageFormat> back = writer.read(MemoryImageFile("disk", writer.write(partial, {})));
        EXPECT_EQ(readDifferences(partial, back->disk()), "");
        EXPECT_TRUE(back->disk().track(2, 1)->inImage());
        EXPECT_TRUE(back->disk().track(2, 1)->sectors.empty());
        EXPECT_FALSE(back->disk().track(3, 0)->inImage());
    }
}

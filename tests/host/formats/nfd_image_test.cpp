// NFD images: the r0 sample that another reader reads as its D88, and
// files made here with marks, faults, retried copies and special reads.

#include "doubles/nfd_writer.h"
#include "host/formats/d88_image.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/image_refusal.h"
#include "host/formats/little_endian.h"
#include "host/formats/nfd_image.h"
#include "host/same_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string sampleFolder = std::string(N52FD_SOURCE_DIR) + "/tests/fixtures/nfd/";

TEST(NfdImage, readsTheSampleSectorForSectorAsItsD88) {
    const std::string nfdPath = sampleFolder + "source.nfd";
    const std::string d88Path = sampleFolder + "source.d88";
    ASSERT_TRUE(std::filesystem::exists(nfdPath)) << nfdPath << " is missing";
    const Bytes file = readFileBytes(nfdPath);
    // 100 is the score for a matching signature, above the 80 a KryoFlux track gets.
    EXPECT_EQ(identifyNfd(file, file.size()), 100);
    const NfdImage nfd(nfdPath, file);
    const D88Image d88(d88Path, readFileBytes(d88Path));
    EXPECT_EQ(nfd.revision(), 0u);
    EXPECT_FALSE(nfd.fileWriteProtected());
    // The D88 of the same disk is the reference, so this compares two readers and not the NFD
    // reader with its own writer.
    expectSameDisk(d88.disk(), nfd.disk());
    EXPECT_EQ(nfd.disk().track(0, 0)->sectors.front().recording, Recording::Fm);
    EXPECT_EQ(nfd.disk().track(76, 1)->sectors.size(), 26u);
}

// Two cylinders with every mark and fault the BIOS reports, a track with
// other IDs, and one with fewer sectors.
DiskModel markedDisk() {
    DiskModel disk = smallN5200Disk(3);
    disk.sector(0, 0, 5)->deleted = true;
    disk.sector(0, 0, 5)->deleted = true;
    disk.sector(1, 0, 2)->deleted = true;
    disk.sector(1, 0, 3)->status = 0xB0;
    disk.sector(1, 0, 4)->status = 0xA0;
    disk.sector(1, 1, 5)->status = 0xF0;
    disk.sector(1, 1, 6)->status = 0xE0;
    disk.sector(2, 0, 7)->deleted = true;
    // A deleted mark and an error on the same sector: neither may hide the other.
    disk.sector(2, 0, 7)->status = 0xB0;
    // The ID now names a cylinder other than the one the track lies on, and must be kept as it is.
    disk.sector(2, 1, 1)->cylinder = 40;
    disk.sector(2, 1, 2)->sizeCode = 2;
    // The data must grow with the size code, 128 << 2 = 512 bytes. The first 256 stay and the rest
    // is filled with 0x77.
    disk.sector(2, 1, 2)->data.resize(512, 0x77);
    disk.track(2, 0)->sectors.resize(20);
    return disk;
}

// The model of 82 cylinders, as an NFD reads, from a smaller one.
DiskModel widened(const DiskModel& disk) {
    // The source must have at most 82 cylinders and two heads, as its tracks are copied over by
    // the same numbers. Cylinders past its end stay as the new model makes them.
    DiskModel wide(82, 2);
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < 2; ++head) *wide.track(cylinder, head) = *disk.track(cylinder, head);
    return wide;
}

TEST(NfdImage, readsMarksFaultsAndOtherIdsInEitherRevision) {
    const DiskModel disk = markedDisk();
    const NfdImage r0("marked.nfd", nfdR0File(disk));
    EXPECT_EQ(r0.revision(), 0u);
    expectSameDisk(widened(disk), r0.disk());

    NfdR1Extras extras;
    extras.retries[{1, 0, 2}] = 3;
    extras.retries[{2, 1, 0}] = 1;
    extras.specials[{1, 1}] = {NfdSpecialRead{0, 6250}, NfdSpecialRead{2, 300}};
    // Cylinder 5 lies past the three of the disk, so this track has a special read and nothing
    // else.
    extras.specials[{5, 0}] = {NfdSpecialRead{1, 100}};
    const Bytes file = nfdR1File(disk, extras);
    const NfdImage r1("marked.nfd", file);
    EXPECT_EQ(r1.revision(), 1u);
    EXPECT_EQ(identifyNfd(file, file.size()), 100);
    // The first copy of a retried sector is its data; a track of special
    // reads alone has no sectors.
    expectSameDisk(widened(disk), r1.disk());
}

TEST(NfdImage, isReadOnlyAndKeepsItsOwnWriteProtectFlag) {
    const NfdImage open("open.nfd", nfdR0File(smallN5200Disk(1)));
    const NfdImage locked("locked.nfd", nfdR0File(smallN5200Disk(1), true));
    EXPECT_FALSE(open.takesWrites());
    EXPECT_FALSE(open.fileWriteProtected());
    EXPECT_TRUE(locked.fileWriteProtected());
    // Must outlive the call below, since the span in SectorWrite only points at it.
    const std::uint8_t byte = 0;
    EXPECT_EQ(open.cannotStore(SectorWrite{0, 0, 0, std::span(&byte, 1), false}),
              "a NFD image is read only; convert it to D88 or IMD with n52fd-image convert to edit it");
}

TEST(NfdImage, identifiesOnlyItsSignatures) {
    Bytes file = nfdR0File(smallN5200Disk(1));
    // The first 0x120 bytes are enough to know the format, while the 14 bytes of the signature
    // alone are not.
    EXPECT_EQ(identifyNfd(std::span(file).first(0x120), file.size()), 100);
    EXPECT_EQ(identifyNfd(std::span(file).first(14), file.size()), 0);
    // The last character of the signature is the revision digit; only 0 and 1 are known.
    file[13] = '2';
    EXPECT_EQ(identifyNfd(file, file.size()), 0);
    EXPECT_EQ(identifyNfd({}, 0), 0);
}

TEST(NfdImage, refusesDamagedFilesWithOneLineNamingTheFault) {
    const Bytes r0 = nfdR0File(markedDisk());
    NfdR1Extras extras;
    extras.specials[{1, 1}] = {NfdSpecialRead{0, 100}};
    const Bytes r1 = nfdR1File(markedDisk(), extras);
    const std::size_t firstBlock = 0x3C0;
    // The one special read follows the sectors of the fourth track block.
    const std::size_t specialEntry = firstBlock + 3 * (16 + 26 * 16) + 16 + 26 * 16;
    // Stops the test if the writer's layout has changed, since the last case would then damage
    // some other byte.
    ASSERT_EQ(r1[specialEntry], 0x02);
    struct Case {
        const char* name;
        const Bytes* base;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    // Offsets follow the layout. In r0 the sector table starts at 0x120 with 26 entries of 16
    // bytes a track, so 26 * 16 * 2 skips both heads of cylinder 0 and + 3 is the size code of the
    // next entry. In r1 the four-byte block offsets start at 0x120, so 0x124 is cylinder 0 head 1.
    // Cutting one byte off the end hits the last sector stored.
    const Case cases[] = {
        {"signature", &r0, [](Bytes& f) { f[12] = 'X'; }, "does not start with \"T98FDDIMAGE.R0\""},
        {"cut header", &r0, [](Bytes& f) { f.resize(0x100); }, "the file ends inside its header"},
        {"heads", &r0, [](Bytes& f) { f[0x115] = 3; }, "the header gives 3 heads"},
        {"header past the end", &r0, [](Bytes& f) { putU32(f, 0x110, 0x7FFFFFFF); }, "lies past the end of the file"},
        {"header inside the table", &r0, [](Bytes& f) { putU32(f, 0x110, 0x1000); },
         "less than its sector table needs"},
        {"size code", &r0, [](Bytes& f) { f[0x120 + 26 * 16 * 2 + 3] = 8; },
         "sector 1 on cylinder 1 head 0 has size code 8"},
        {"cut data", &r0, [](Bytes& f) { f.resize(f.size() - 1); }, "sector 26 on cylinder 2 head 1 runs past"},
        {"r1 cut header", &r1, [](Bytes& f) { f.resize(0x200); }, "the file ends inside its header"},
        {"r1 header size", &r1, [](Bytes& f) { putU32(f, 0x110, 0x200); }, "less than the 0x3C0 of an r1 header"},
        {"r1 block outside", &r1, [](Bytes& f) { putU32(f, 0x120, 0x100); }, "block of cylinder 0 head 0 at 0x100"},
        {"r1 too many sectors", &r1, [&](Bytes& f) { f[firstBlock] = 200; }, "claims 200 sectors"},
        {"r1 shared block", &r1, [](Bytes& f) { putU32(f, 0x124, 0x3C0); },
         "the block of cylinder 0 head 1 at 0x3C0 overlaps the block of cylinder 0 head 0"},
        {"r1 cut data", &r1, [](Bytes& f) { f.resize(f.size() - 1); }, "sector 26 on cylinder 2 head 1 runs past"},
        {"r1 special read", &r1, [&](Bytes& f) { putU32(f, specialEntry + 10, 0x7FFFFFFF); },
         "special read 1 on cylinder 1 head 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy, as the cases share r0 and r1 and one case's damage must not reach the
        // next.
        Bytes file = *c.base;
        c.damage(file);
        const std::string message = imageErrorOf([&] { NfdImage image("bad.nfd", file); });
        // rfind from place 0 can match only at the start, so this checks the prefix. The case's
        // own message may stand anywhere after it.
        EXPECT_EQ(message.rfind("bad.nfd: malformed NFD image: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

}  // namespace

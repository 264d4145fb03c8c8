// Teledisk archives: files libdsk writes, files made here from the
// documented layout with every flag and packing, each plain and with the
// advanced compression; libdsk reads the same files as a second reader.
// libdsk does not report deleted marks from a TD0, so those are checked
// against the flags in the file's bytes.

#include "doubles/libdsk_library.h"
#include "doubles/td0_writer.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/image_refusal.h"
#include "host/same_disk.h"
#include "host/formats/td0_image.h"
#include "host/formats/td0_lzhuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A full N5200 disk in the pattern, with sectors that pack in each way:
// one repeated byte, one repeated pair, and runs among other bytes.
DiskModel patternDisk() {
    DiskModel disk = smallN5200Disk(n5200::cylinders);
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; cylinder += 3) {
        disk.sector(cylinder, 1, 7)->data.assign(256, 0xE5);
        std::vector<std::uint8_t>& pairs = disk.sector(cylinder, 0, 9)->data;
        for (std::size_t at = 0; at < pairs.size(); ++at) pairs[at] = at % 2 == 0 ? 0x12 : 0x34;
        std::vector<std::uint8_t>& runs = disk.sector(cylinder, 1, 11)->data;
        std::fill(runs.begin() + 16, runs.begin() + 200, 0x00);
    }
    return disk;
}

#ifdef N52FD_HAVE_LIBDSK

std::string where(unsigned cylinder, unsigned head, const SectorRecord& sector) {
    return std::to_string(cylinder) + "/" + std::to_string(head) + "/" + std::to_string(sector.record);
}

// libdsk reads every sector of the model's disk from the file as the model
// has it: the data, and a data error where the status says so.
void expectLibdskAgrees(const std::string& path, const DiskModel& disk) {
    const LibdskLibrary& dsk = LibdskLibrary::get();
    DSK_PDRIVER drive = nullptr;
    ASSERT_EQ(dsk.open(&drive, path.c_str(), "tele", nullptr), DSK_ERR_OK) << path;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            for (const SectorRecord& sector : disk.track(cylinder, head)->sectors) {
                const LibdskRead read = libdskReadSector(drive, disk.cylinders(), cylinder, head, sector);
                const std::string at = where(cylinder, head, sector);
                if (sector.status == 0xF0) {
                    EXPECT_NE(read.result, DSK_ERR_OK) << at;
                    continue;
                }
                EXPECT_EQ(read.result, sector.status == 0xB0 ? DSK_ERR_DATAERR : DSK_ERR_OK) << at;
                // libdsk hands a sector Teledisk did not keep as a filler of its own.
                if (!sector.dataLost) {
                    EXPECT_EQ(read.data, sector.data) << at;
                }
            }
        }
    }
    dsk.close(&drive);
}

TEST(Td0Libdsk, readsTheArchiveLibdskWroteSectorForSector) {
    N52FD_REQUIRE_LIBDSK();
    TemporaryFolder folder;
    const std::string path = folder.file("disk.td0");
    DiskModel disk = patternDisk();
    for (auto [cylinder, head, record] : {std::tuple{0u, 0u, 5u}, {1u, 0u, 2u}, {2u, 1u, 26u}}) {
        disk.sector(cylinder, head, record)->deleted = true;
        disk.sector(cylinder, head, record)->deleted = true;
    }
    ASSERT_EQ(libdskWriteDisk(path, "tele", disk, "N5200 system disk\nsecond line"), "");
    const Bytes file = readFileBytes(path);
    ASSERT_EQ(std::string(file.begin(), file.begin() + 2), "TD");

    const Td0Image image(path, file);
    EXPECT_FALSE(image.advancedCompression());
    EXPECT_EQ(image.comment(), "N5200 system disk\nsecond line");
    // The marks as the file's own flags give them.
    DiskModel want = disk;
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            for (SectorRecord& sector : want.track(cylinder, head)->sectors) {
                const std::uint8_t flags = td0SectorFlags(file, cylinder, head, sector.record);
                sector.deleted = (flags & td0Flag::deleted) != 0;
                sector.status = biosResult::ok;
            }
        }
    }
    expectSameDisk(want, image.disk());
    // libdsk writes no deleted marks into a TD0 (the files made below
    // carry them), and the reader finds none.
    EXPECT_EQ(td0SectorFlags(file, 1, 0, 2), 0);
    EXPECT_FALSE(image.disk().track(1, 0)->sectors[1].deleted);
    expectLibdskAgrees(path, image.disk());

    // The same archive with advanced compression reads as the same disk, in
    // libdsk and here.
    const std::string packedPath = folder.file("packed.td0");
    const Bytes packed = td0Compressed(file);
    EXPECT_LT(packed.size(), file.size() / 2);
    writeFileBytes(packedPath, packed);
    const Td0Image advanced(packedPath, packed);
    EXPECT_TRUE(advanced.advancedCompression());
    EXPECT_EQ(advanced.comment(), image.comment());
    expectSameDisk(image.disk(), advanced.disk());
    expectLibdskAgrees(packedPath, advanced.disk());
}

#endif

// A few tracks with every flag and every packing method.
Td0Layout faultyLayout() {
    Td0Layout layout = td0LayoutOf(smallN5200Disk(3));
    layout.comment = "faults\nand marks";
    auto sector = [&](unsigned cylinder, unsigned head, unsigned record) -> Td0Sector& {
        for (Td0Track& track : layout.tracks)
            if (track.cylinder == cylinder && track.head == head)
                for (Td0Sector& s : track.sectors)
                    if (s.record == record) return s;
        throw std::out_of_range("no such sector");
    };
    sector(0, 0, 5).flags = td0Flag::deleted;
    sector(1, 0, 2).flags = td0Flag::deleted;
    sector(1, 0, 3).flags = td0Flag::dataError;
    sector(1, 0, 4).flags = td0Flag::deleted | td0Flag::dataError;
    sector(1, 1, 5).flags = td0Flag::noData;
    sector(1, 1, 5).data.clear();
    sector(1, 1, 6).flags = td0Flag::skipped;
    sector(1, 1, 6).data.clear();
    sector(2, 0, 1).data.assign(256, 0x4E);
    sector(2, 0, 1).method = 1;
    sector(2, 0, 2).method = 0;
    for (std::size_t at = 40; at < 240; ++at) sector(2, 0, 3).data[at] = at % 2 == 0 ? 0xAA : 0x55;
    sector(2, 0, 3).method = 2;
    // The same ID twice on a track, and data Teledisk found without an ID.
    for (Td0Track& track : layout.tracks) {
        if (track.cylinder != 2 || track.head != 1) continue;
        Td0Sector again = track.sectors[3];
        again.flags = td0Flag::duplicate;
        again.data.assign(256, 0x99);
        track.sectors.insert(track.sectors.begin() + 4, again);
        Td0Sector madeUp = track.sectors[0];
        madeUp.record = 127;
        madeUp.flags = td0Flag::noId;
        track.sectors.insert(track.sectors.begin(), madeUp);
    }
    return layout;
}

// What faultyLayout() is as a disk.
DiskModel faultyDisk() {
    DiskModel disk = smallN5200Disk(3);
    disk.sector(0, 0, 5)->deleted = true;
    disk.sector(0, 0, 5)->deleted = true;
    disk.sector(1, 0, 2)->deleted = true;
    disk.sector(1, 0, 2)->deleted = true;
    disk.sector(1, 0, 3)->status = 0xB0;
    disk.sector(1, 0, 4)->deleted = true;
    disk.sector(1, 0, 4)->status = 0xB0;
    disk.sector(1, 1, 5)->status = 0xF0;
    disk.sector(1, 1, 5)->data.clear();
    disk.sector(1, 1, 6)->data.assign(256, 0x00);
    disk.sector(1, 1, 6)->dataLost = true;
    disk.sector(2, 0, 1)->data.assign(256, 0x4E);
    for (std::size_t at = 40; at < 240; ++at) disk.sector(2, 0, 3)->data[at] = at % 2 == 0 ? 0xAA : 0x55;
    std::vector<SectorRecord>& track = disk.track(2, 1)->sectors;
    SectorRecord again = track[3];
    again.data.assign(256, 0x99);
    track.insert(track.begin() + 4, again);
    SectorRecord madeUp = track[0];
    madeUp.record = 127;
    track.insert(track.begin(), madeUp);
    return disk;
}

TEST(Td0Image, readsEveryFlagAndPackingPlainAndCompressed) {
    const Bytes plain = td0File(faultyLayout());
    const Bytes packed = td0Compressed(plain);
    // Each method is in the file as asked.
    EXPECT_EQ(plain[td0SectorHeader(plain, 2, 0, 1) + 8], 1);
    EXPECT_EQ(plain[td0SectorHeader(plain, 2, 0, 2) + 8], 0);
    EXPECT_EQ(plain[td0SectorHeader(plain, 2, 0, 3) + 8], 2);
    for (const Bytes* file : {&plain, &packed}) {
        const Td0Image image("faults.td0", *file);
        EXPECT_EQ(image.comment(), "faults\nand marks");
        expectSameDisk(faultyDisk(), image.disk());
    }
#ifdef N52FD_HAVE_LIBDSK
    if (!libdskMissing().empty()) return;
    TemporaryFolder folder;
    writeFileBytes(folder.file("plain.td0"), plain);
    writeFileBytes(folder.file("packed.td0"), packed);
    // The made-up sector and the second copy of an ID are not where libdsk
    // looks; every other sector is.
    DiskModel disk = faultyDisk();
    auto& track = disk.track(2, 1)->sectors;
    track.erase(track.begin() + 5);
    track.erase(track.begin());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "plain" : "compressed");
        expectLibdskAgrees(folder.file(pass == 0 ? "plain.td0" : "packed.td0"), disk);
    }
#endif
}

TEST(Td0Image, takesTheFmFlagOfTheTrackOrOfTheWholeDisk) {
    Td0Layout layout = td0LayoutOf(smallN5200Disk(1));
    layout.tracks[1].fm = true;
    EXPECT_EQ(Td0Image("fm.td0", td0File(layout)).disk().track(0, 1)->sectors[0].recording, Recording::Fm);
    layout.tracks[0].fm = layout.tracks[1].fm = false;
    EXPECT_EQ(Td0Image("mfm.td0", td0File(layout)).disk().track(0, 0)->sectors[0].recording, Recording::Mfm);
    layout.dataRate = 0x82;
    const Td0Image whole("single.td0", td0File(layout));
    EXPECT_EQ(whole.disk().track(0, 0)->sectors[0].recording, Recording::Fm);
    EXPECT_EQ(whole.disk().track(0, 1)->sectors[25].recording, Recording::Fm);
}

TEST(Td0Image, isReadOnlyAndSaysHowToEdit) {
    const Td0Image image("disk.td0", td0File(td0LayoutOf(smallN5200Disk(1))));
    EXPECT_FALSE(image.takesWrites());
    EXPECT_FALSE(image.fileWriteProtected());
    const std::uint8_t byte = 0;
    const SectorWrite write{0, 0, 0, std::span(&byte, 1), false};
    EXPECT_EQ(image.cannotStore(write),
              "a TD0 image is read only; convert it to D88 or IMD with n52fd-image convert to edit it");
    EXPECT_THROW(image.encodeWith(write), std::logic_error);
}

TEST(Td0Image, identifiesByTheSignatureAndTheHeaderCrc) {
    const Bytes plain = td0File(td0LayoutOf(smallN5200Disk(1)));
    const Bytes packed = td0Compressed(plain);
    EXPECT_EQ(identifyTd0(plain, plain.size()), 90);
    EXPECT_EQ(identifyTd0(packed, packed.size()), 90);
    Bytes damaged = plain;
    damaged[10] ^= 1;
    EXPECT_EQ(identifyTd0(damaged, damaged.size()), 10);
    EXPECT_EQ(identifyTd0(std::span(plain).first(11), 11), 0);
    const Bytes imd = {'I', 'M', 'D', ' ', '1', '.', '1', '8', ':', ' ', '0', '1'};
    EXPECT_EQ(identifyTd0(imd, imd.size()), 0);
    EXPECT_EQ(identifyTd0({}, 0), 0);
}

// Sets a header's CRC to what its bytes give after a change.
void fixHeaderCrc(Bytes& file) {
    const std::uint16_t crc = td0Crc(std::span(file).first(10));
    file[10] = static_cast<std::uint8_t>(crc);
    file[11] = static_cast<std::uint8_t>(crc >> 8);
}

TEST(Td0Image, refusesDamagedFilesWithOneLineNamingTheFault) {
    const Bytes good = td0File(faultyLayout());
    const std::size_t firstTrack = td0TrackHeader(good, 0, 0);
    const std::size_t sector = td0SectorHeader(good, 1, 0, 1);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"not a TD0", [](Bytes& f) { f[0] = 'X'; }, "the file does not start with \"TD\" or \"td\""},
        {"cut in the header", [](Bytes& f) { f.resize(8); }, "the file ends inside its 12-byte header"},
        {"header CRC", [](Bytes& f) { f[9] = 1; }, "the header's CRC is 0x"},
        {"later volume", [](Bytes& f) { f[2] = 1; fixHeaderCrc(f); }, "part 2 of a multi-volume set"},
        {"old compression", [](Bytes& f) { f[0] = 't'; f[1] = 'd'; f[4] = 0x10; fixHeaderCrc(f); },
         "version 16 uses the advanced compression of Teledisk 1.x"},
        {"comment CRC", [](Bytes& f) { f[14] ^= 0x40; }, "the comment block's CRC is 0x"},
        {"comment cut", [](Bytes& f) { f.resize(20); }, "the comment block at offset 0xC runs past the end"},
        {"track CRC", [&](Bytes& f) { f[firstTrack + 3] ^= 1; }, "the track header at offset 0x"},
        {"third head", [&](Bytes& f) { f[firstTrack + 2] = 0x82; f[firstTrack + 3] = static_cast<std::uint8_t>(
                                                               td0Crc(std::span(f).subspan(firstTrack, 3))); },
         "is for head 2 of a two-sided disk"},
        {"cylinder no drive reaches", [&](Bytes& f) { f[firstTrack + 1] = 86; f[firstTrack + 3] = static_cast<std::uint8_t>(
                                                               td0Crc(std::span(f).subspan(firstTrack, 3))); },
         "is for cylinder 86, past the 86 a drive reaches"},
        {"sector check byte", [&](Bytes& f) { f[sector + 5] ^= 1; }, "sector 1 on cylinder 1 head 0 has check byte"},
        {"packing method", [&](Bytes& f) { f[sector + 8] = 3; }, "packed by method 3; only 0-2 are known"},
        {"size code", [&](Bytes& f) { f[sector + 3] = 9; }, "sector 1 on cylinder 1 head 0 has size code 9"},
        {"too little data", [&](Bytes& f) { f[sector + 3] = 2; }, "unpacks to 256 bytes, not the 512 of the sector"},
        {"empty block", [&](Bytes& f) { f[sector + 6] = 0; f[sector + 7] = 0; }, "has an empty data block"},
        {"no end", [](Bytes& f) { f.resize(f.size() - 4); }, "the next track header at offset 0x"},
        {"cut in a sector", [&](Bytes& f) { f.resize(sector + 100); }, "the data of sector 1 on cylinder 1 head 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        c.damage(file);
        const std::string message = imageErrorOf([&] { Td0Image image("bad.td0", file); });
        EXPECT_EQ(message.rfind("bad.td0: malformed TD0 image: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(Td0Image, refusesCompressedNoise) {
    // Zero bits code one symbol after another: what they expand to is no
    // archive, and the reader says so rather than reading on.
    Bytes file = td0Compressed(td0File(td0LayoutOf(smallN5200Disk(1))));
    file.resize(12);
    file.resize(4000, 0x00);
    const std::string message = imageErrorOf([&] { Td0Image image("zeros.td0", file); });
    EXPECT_EQ(message.rfind("zeros.td0: malformed TD0 image: ", 0), 0u) << message;
    EXPECT_NE(message.find("of the expanded data"), std::string::npos) << message;
}

TEST(Td0Lzhuf, expandsWhatTheTestCompressorPacksAcrossTreeRebuilds) {
    // Far more than 0x8000 symbols, so the tree is rebuilt several times,
    // and matches reaching back the whole ring.
    Bytes data(300000);
    for (std::size_t at = 0; at < data.size(); ++at)
        data[at] = static_cast<std::uint8_t>((at * 2654435761u >> 13) % 7 + (at / 4000) % 3 * 40);
    Bytes header = td0File(Td0Layout{});
    header.resize(12);
    header.insert(header.end(), data.begin(), data.end());
    const Bytes packed = td0Compressed(header);
    const auto expanded = td0Lzhuf::expand(std::span(packed).subspan(12), data.size() + 100);
    ASSERT_TRUE(expanded.has_value());
    ASSERT_GE(expanded->size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), expanded->begin()));
    // Past the data only what the padding bits of the last byte can code.
    EXPECT_LE(expanded->size() - data.size(), 8u);
    EXPECT_FALSE(td0Lzhuf::expand(std::span(packed).subspan(12), 1000).has_value());
}

}  // namespace

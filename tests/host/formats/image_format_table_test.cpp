#include "host/formats/image_format_table.h"

#include "host/formats/d88_image.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"
#include "host/formats/imd_image.h"
#include "host/formats/memory_image_file.h"
#include "host/formats/raw_image.h"
#include "host/same_disk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string readAs(const Bytes& bytes) {
    try {
        return std::string(readImageFile(MemoryImageFile("disk", bytes)).entry->name);
    } catch (const ImageError& error) {
        return error.what();
    }
}

std::string claimedBy(const Bytes& bytes) {
    std::string names;
    for (const ImageFormatEntry* entry : claimingFormats(bytes, bytes.size()))
        names.append(names.empty() ? "" : " ").append(entry->name);
    return names;
}

Bytes withPrefix(Bytes bytes, std::string_view prefix) {
    std::copy(prefix.begin(), prefix.end(), bytes.begin());
    return bytes;
}

// A raw disk whose first sector looks like a D88 header: 2HD media and a
// first track right after a 164-entry table.
Bytes rawLookingLikeD88() {
    Bytes raw(RawImage::fileSize, 0x00);
    raw[0x1B] = 0x20;
    raw[0x20] = 0xB0;
    raw[0x21] = 0x02;
    return raw;
}

struct ClaimCase {
    const char* label;
    Bytes bytes;
    const char* wantClaims;  // surest first
    std::string wantRead;  // the format read, or the error
};

class ImageFormatTableClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ImageFormatTableClaims, triesTheSurestFirstAndFallsBack) {
    EXPECT_EQ(claimedBy(GetParam().bytes), GetParam().wantClaims);
    EXPECT_EQ(readAs(GetParam().bytes), GetParam().wantRead);
}

// A D88 file with more behind its first disk: the size field is not the file's.
Bytes d88WithMoreBehind() {
    Bytes d88 = encodeD88(smallN5200Disk(2));
    d88.insert(d88.end(), 100, 0xE5);
    return d88;
}

const std::string unknown = "disk: unknown image format: no D88, IMD, TD0, NFD, SCP, KryoFlux or HFE header, and ";

INSTANTIATE_TEST_SUITE_P(
    Files, ImageFormatTableClaims,
    ::testing::Values(
        ClaimCase{"d88", encodeD88(smallN5200Disk(2)), "D88", "D88"},
        ClaimCase{"fullD88", encodeD88(formattedN5200Disk(0xE5)), "D88", "D88"},
        ClaimCase{"imd", encodeImd(smallN5200Disk(2), imdHeaderLine(0)), "IMD", "IMD"},
        ClaimCase{"raw", Bytes(RawImage::fileSize, 0xE5), "raw", "raw"},
        // A size field that is not the file's still shows a D88, less surely.
        ClaimCase{"d88WithMoreBehind", d88WithMoreBehind(), "D88", "D88"},
        // At the raw size a header that only looks right is a raw disk's first sector.
        ClaimCase{"rawWhoseFirstSectorLooksLikeD88", rawLookingLikeD88(), "raw D88", "raw"},
        // "IMD " is only four letters: a file that does not read whole as IMD is what else claims it.
        ClaimCase{"d88NamedImd", withPrefix(encodeD88(smallN5200Disk(2)), "IMD disk"), "IMD D88", "D88"},
        ClaimCase{"rawStartingWithImd", withPrefix(Bytes(RawImage::fileSize, 0xE5), "IMD "), "IMD raw", "raw"},
        ClaimCase{"imdOnlyByName", withPrefix(Bytes(64, 0x00), "IMD "), "IMD",
                  "disk: malformed IMD image: no 0x1A ends the header and comment"},
        ClaimCase{"nothing", Bytes(50, 0x20), "", unknown + "50 bytes is not the size of a raw N5200 image "
                                                               "(1,021,696 bytes)"},
        ClaimCase{"empty", Bytes{}, "", unknown + "0 bytes is not the size of a raw N5200 image (1,021,696 bytes)"}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.label); });

// A D88 whose size field says the raw size and that then fails to read is
// read as the raw disk it is just as likely to be, as the last claimant.
TEST(ImageFormatTable, aFailedReadFallsToTheNextClaimant) {
    Bytes raw = rawLookingLikeD88();
    raw[0x1C] = 0x00;
    raw[0x1D] = 0x97;
    raw[0x1E] = 0x0F;
    EXPECT_EQ(claimedBy(raw), "D88 raw");
    EXPECT_EQ(readAs(raw), "raw");
    // Where nothing else claims the file, the reading's own fault is the answer.
    Bytes d88 = encodeD88(smallN5200Disk(2));
    d88.resize(d88.size() - 1);
    d88[0x1C] = static_cast<std::uint8_t>(d88.size());
    d88[0x1D] = static_cast<std::uint8_t>(d88.size() >> 8);
    EXPECT_EQ(readAs(d88).substr(0, 26), "disk: malformed D88 image:");
}

// The probe is the file's first bytes; the D88 size field is held against
// the size of the whole file.
TEST(ImageFormatTable, identifyGetsTheStartAndTheWholeSize) {
    const Bytes d88 = encodeD88(formattedN5200Disk(0x40));
    const std::span<const std::uint8_t> start = std::span(d88).first(probeBytes);
    EXPECT_EQ(identifyD88(start, d88.size()), 200);
    EXPECT_EQ(identifyD88(start, d88.size() + 1), 50);
    EXPECT_EQ(identifyRaw({}, RawImage::fileSize), 100);
    // No row throws, or claims a file, on a few bytes or none.
    for (const ImageFormatEntry& entry : imageFormats()) {
        for (std::size_t size : {0u, 1u, 4u, 0x23u}) {
            const Bytes few(size, 0x00);
            EXPECT_EQ(entry.identify(few, size), 0) << entry.name << " " << size;
        }
    }
}

TEST(ImageFormatTable, everyWrittenFileReadsBackAsItsFormat) {
    DiskModel disk = smallN5200Disk(77);
    for (const ImageFormatEntry* entry : writableFormats()) {
        SCOPED_TRACE(std::string(entry->name));
        WriteSettings settings;
        settings.imdHeader = "IMD 1.18: 01/01/1970 00:00:00\r\n";
        const Bytes bytes = entry->write(disk, settings);
        const IdentifiedImage read = readImageFile(MemoryImageFile("disk", bytes));
        EXPECT_EQ(read.entry, entry);
        EXPECT_EQ(read.format->name(), entry->name);
        EXPECT_EQ(read.format->disk().track(5, 1)->sectors.at(3).data, disk.track(5, 1)->sectors.at(3).data);
    }
}

TEST(ImageFormatTable, namesAndExtensionsFindTheirRows) {
    struct NameCase {
        const char* path;
        const char* want;  // empty: no format
    };
    for (const NameCase& c : {NameCase{"disk.d88", "D88"}, NameCase{"DISK.D98", "D88"}, NameCase{"a/b.Imd", "IMD"},
                              NameCase{"x.img", "raw"}, NameCase{"x.dsk", ""}, NameCase{".d88", ""},
                              NameCase{"d88", ""}, NameCase{"dir.d88/file", ""}}) {
        const ImageFormatEntry* entry = formatForName(c.path);
        EXPECT_EQ(entry == nullptr ? "" : std::string(entry->name), c.want) << c.path;
    }
    EXPECT_EQ(formatNamed("d88"), formatForName("x.d88"));
    EXPECT_EQ(formatNamed("RAW"), formatForName("x.img"));
    EXPECT_EQ(formatNamed("dsk"), nullptr);
    // A raw image is the one that cannot hold a deleted mark, nor a fault.
    EXPECT_FALSE(formatNamed("raw")->holds.deletedMarks);
    EXPECT_FALSE(formatNamed("raw")->holds.crcFaults);
    EXPECT_TRUE(formatNamed("D88")->holds.writeProtectFlag);
    EXPECT_FALSE(formatNamed("IMD")->holds.writeProtectFlag);
}

}  // namespace

// Whatever a format's row does not list as lost comes back from the file it
// writes exactly: IDs, recording, mark, fault and bytes.
TEST(ImageFormatTable, aWriteLosesNothingItsRowDoesNotList) {
    struct DiskCase {
        const char* what;
        void (*change)(DiskModel& disk);
    };
    const DiskCase cases[] = {
        {"as formatted", [](DiskModel&) {}},
        {"a deleted mark", [](DiskModel& disk) { disk.sector(3, 0, 4)->deleted = true; }},
        {"a data CRC error", [](DiskModel& disk) { disk.sector(3, 0, 4)->status = biosResult::dataCrcError; }},
        {"an ID CRC error", [](DiskModel& disk) { disk.sector(3, 0, 4)->status = biosResult::idCrcError; }},
        {"no data field", [](DiskModel& disk) {
             SectorRecord& sector = *disk.sector(3, 0, 4);
             sector.status = biosResult::missingDataMark;
             std::fill(sector.data.begin(), sector.data.end(), 0x00);
         }},
        {"65 sectors on a track", [](DiskModel& disk) {
             std::vector<SectorRecord>& sectors = disk.track(3, 1)->sectors;
             for (unsigned record = 27; record <= 65; ++record) sectors.push_back(n5200Sector(3, 1, record, 0xE5));
         }},
        {"sectors of size code 7", [](DiskModel& disk) {
             for (SectorRecord& sector : disk.track(4, 0)->sectors) {
                 sector.sizeCode = 7;
                 sector.data.assign(16384, 0x5A);
             }
         }},
        {"an FM sector on an MFM track", [](DiskModel& disk) { disk.sector(5, 0, 9)->recording = Recording::Fm; }},
    };
    for (const ImageFormatEntry* entry : writableFormats()) {
        for (const DiskCase& c : cases) {
            SCOPED_TRACE(std::string(entry->name) + ": " + c.what);
            DiskModel disk = smallN5200Disk(n5200::cylinders);
            c.change(disk);
            std::vector<std::string> losses;
            entry->losses(disk, losses);
            WriteSettings settings;
            settings.imdHeader = "IMD 1.18: 01/01/1970 00:00:00\r\n";
            const Bytes bytes = entry->write(disk, settings);
            const IdentifiedImage read = readImageFile(MemoryImageFile("disk", bytes));
            if (losses.empty()) EXPECT_EQ(readDifferences(disk, read.format->disk()), "");
            else EXPECT_NE(readDifferences(disk, read.format->disk()), "") << losses.front();
        }
    }
}

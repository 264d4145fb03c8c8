// A converted image is read back from the bytes about to be written: bytes
// that do not open, or that open as another disk, are refused before
// anything takes the file's name.

#include "doubles/scratch_files.h"
#include "host/formats/d88_image.h"
#include "host/files/file_system.h"
#include "host/formats/raw_image.h"
#include "host/sample_disks.h"
#include "imagetool/convert_verb.h"
#include "imagetool/image_files.h"
#include "imagetool/tool_command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the check says of the bytes: empty when it lets them through.
std::string refusal(const Bytes& bytes, const DiskModel& written, bool wholeDisk) {
    try {
        checkReadsBack("out.d88", bytes, written, wholeDisk);
    } catch (const ToolError& error) {
        return error.what();
    }
    return {};
}

struct DamageCase {
    const char* label;
    std::function<void(Bytes&)> damage;  // done to a D88 of the disk
    std::string wantWhole;               // the refusal when the format holds the whole disk
    bool refusedWhenLossy;               // refused too when the conversion accepted losses
};

class ConvertedReadBack : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ConvertedReadBack, refusesBytesThatDoNotShowTheDisk) {
    const DiskModel disk = smallN5200Disk(2);
    Bytes bytes = encodeD88(disk);
    GetParam().damage(bytes);
    const std::string whole = refusal(bytes, disk, true);
    if (GetParam().wantWhole.empty()) {
        EXPECT_EQ(whole, "");
    } else {
        EXPECT_NE(whole.find(GetParam().wantWhole), std::string::npos) << whole;
        EXPECT_TRUE(whole.ends_with("; nothing written")) << whole;
    }
    EXPECT_EQ(!refusal(bytes, disk, false).empty(), GetParam().refusedWhenLossy);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ConvertedReadBack,
    ::testing::Values(
        DamageCase{"asWritten", [](Bytes&) {}, "", false},
        DamageCase{"cutInsideTheHeader", [](Bytes& bytes) { bytes.resize(0x10); }, "does not read back", true},
        DamageCase{"trackTableIntoTheHeader",
                   [](Bytes& bytes) {
                       // The second track starts inside the header.
                       bytes[0x24] = 0x10;
                       bytes[0x25] = 0x00;
                   },
                   "does not read back", true},
        DamageCase{"oneDataByteFlipped",
                   [](Bytes& bytes) { bytes[d88SectorHeader(bytes, 1, 0, 7) + 16 + 0x20] ^= 0x01; },
                   "cylinder 1 head 0 sector 7: data at 0x020", false},
        DamageCase{"deletedMarkSet", [](Bytes& bytes) { bytes[d88SectorHeader(bytes, 0, 1, 3) + 7] = 0x10; },
                   "cylinder 0 head 1 sector 3: mark: none -> deleted", false},
        DamageCase{"statusChanged", [](Bytes& bytes) { bytes[d88SectorHeader(bytes, 1, 1, 26) + 8] = 0xB0; },
                   "cylinder 1 head 1 sector 26: status: good (0000) -> data CRC error (B000)", false},
        DamageCase{"recordRenumbered", [](Bytes& bytes) { bytes[d88SectorHeader(bytes, 0, 1, 12) + 2] = 40; },
                   "cylinder 0 head 1 sector 12: only in A", false}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

// Another format's bytes are read back as that format reads them.
TEST(ConvertedReadBackRaw, holdsARawImageAgainstTheDiskToo) {
    const DiskModel disk = smallN5200Disk(n5200::cylinders);
    Bytes bytes = writeRaw(disk, WriteSettings{});
    EXPECT_EQ(refusal(bytes, disk, true), "");
    bytes[bytes.size() - 1] ^= 0xFF;
    EXPECT_NE(refusal(bytes, disk, true).find("cylinder 76 head 1 sector 26: data at 0x0FF"), std::string::npos);
}

// The bytes are read back while the file is written: a refusal then
// leaves the name as it was, and no temporary file beside it.
TEST(ConvertedReadBackWrite, aRefusalBeforeNamingLeavesTheNameAsItWas) {
    TemporaryFolder folder;
    const std::string old = folder.file("old.d88");
    const std::string fresh = folder.file("new.d88");
    const Bytes before = encodeD88(smallN5200Disk(1));
    writeFileBytes(old, before);
    const Bytes after = encodeD88(smallN5200Disk(2));
    bool checked = false;
    auto refuse = [&] {
        checked = true;
        throw ToolError("refused");
    };
    EXPECT_THROW(writeOutputFile(old, after, true, realFileSystem(), refuse), ToolError);
    EXPECT_TRUE(checked);
    EXPECT_THROW(writeOutputFile(fresh, after, false, realFileSystem(), refuse), ToolError);
    EXPECT_EQ(readFileBytes(old), before);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"old.d88"});

    writeOutputFile(fresh, after, false, realFileSystem(), [] {});
    EXPECT_EQ(readFileBytes(fresh), after);
}

}  // namespace

#include "host/flux/floppy_crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

TEST(FloppyCrc, givesTheValuesControllersRecord) {
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(floppyCrc({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x29B1);

    // The ID fields of cylinder 0: FM on head 0, MFM with its syncs on head 1.
    const std::vector<std::uint8_t> fmId = {0xFE, 0x00, 0x00, 0x01, 0x00};
    EXPECT_EQ(floppyCrc(fmId), 0xD2C3);
    const std::vector<std::uint8_t> mfmId = {0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x01, 0x01, 0x01};
    EXPECT_EQ(floppyCrc(mfmId), 0xCD3C);
    const std::vector<std::uint8_t> mfmIdFields = {0x00, 0x01, 0x01, 0x01};
    EXPECT_EQ(floppyCrc(mfmIdFields, crcAfterMark(Recording::Mfm, 0xFE)), 0xCD3C);

    // A field followed by its CRC runs the register to 0.
    std::vector<std::uint8_t> withCrc = mfmId;
    withCrc.push_back(0xCD);
    withCrc.push_back(0x3C);
    EXPECT_EQ(floppyCrc(withCrc), 0x0000);

    const std::vector<std::uint8_t> data(128, 0xE5);
    std::vector<std::uint8_t> field = {0xF8};
    field.insert(field.end(), data.begin(), data.end());
    EXPECT_EQ(dataFieldCrc(Recording::Fm, true, data), floppyCrc(field));
    EXPECT_NE(dataFieldCrc(Recording::Fm, false, data), floppyCrc(field));
}

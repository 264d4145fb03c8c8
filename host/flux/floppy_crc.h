#pragma once

#include "host/model/disk_model.h"

#include <cstdint>
#include <span>

// The CRC a floppy controller writes after every ID and data field:
// polynomial 0x1021, register preset to FFFF, most significant bit first.
// A field followed by its recorded CRC runs the register to 0.
std::uint16_t floppyCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

namespace floppyMark {
inline constexpr std::uint8_t index = 0xFC;
inline constexpr std::uint8_t id = 0xFE;
inline constexpr std::uint8_t data = 0xFB;
inline constexpr std::uint8_t deletedData = 0xF8;
inline constexpr std::uint8_t mfmSync = 0xA1;
inline constexpr std::uint8_t mfmIndexSync = 0xC2;
}  // namespace floppyMark

// The register once the bytes before a field's contents have passed: in
// MFM the three A1 syncs and the mark, in FM the mark alone.
std::uint16_t crcAfterMark(Recording recording, std::uint8_t mark);

// The CRC a data field of this recording and mark records for data.
std::uint16_t dataFieldCrc(Recording recording, bool deleted, std::span<const std::uint8_t> data);

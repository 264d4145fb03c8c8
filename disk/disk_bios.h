#pragma once

#include <cstdint>

// One call of the floppy disk BIOS, register by register: AH command byte,
// AL unit (0x90 + drive), BX length, CH sector length code N, CL cylinder,
// DH head, DL sector, ES:BP the buffer.
struct BiosCall {
    std::uint8_t command = 0;
    std::uint8_t unit = 0x90;
    std::uint16_t length = 0;
    std::uint8_t sizeCode = 0;
    std::uint8_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint8_t sector = 0;
    std::uint8_t* buffer = nullptr;
};

// Operation codes in the low four bits of the command byte.
namespace biosOperation {
inline constexpr std::uint8_t readDiagnostic = 0x02;
inline constexpr std::uint8_t initialize = 0x03;
inline constexpr std::uint8_t writeData = 0x05;
inline constexpr std::uint8_t readData = 0x06;
inline constexpr std::uint8_t writeDeletedData = 0x09;
// The track formatted afresh: BX bytes of IDs, four (C, H, R, N) a sector,
// in the order they go round; CH the N of every data field, DL the byte
// they are filled with.
inline constexpr std::uint8_t formatTrack = 0x0D;
}  // namespace biosOperation

// Command byte bits above the operation.
namespace biosFlag {
inline constexpr std::uint8_t multiTrack = 0x80;
inline constexpr std::uint8_t mfm = 0x40;
inline constexpr std::uint8_t seek = 0x10;
}  // namespace biosFlag

// Result codes as the BIOS returns them in AH.
namespace biosResult {
inline constexpr std::uint8_t ok = 0x00;
inline constexpr std::uint8_t controlMark = 0x10;  // deleted-data address mark
inline constexpr std::uint8_t dmaBoundary = 0x20;
inline constexpr std::uint8_t endOfCylinder = 0x30;
inline constexpr std::uint8_t equipmentCheck = 0x40;
inline constexpr std::uint8_t overrun = 0x50;
inline constexpr std::uint8_t notReady = 0x60;
inline constexpr std::uint8_t notWritable = 0x70;
inline constexpr std::uint8_t otherError = 0x80;
inline constexpr std::uint8_t timeOut = 0x90;
inline constexpr std::uint8_t idCrcError = 0xA0;
inline constexpr std::uint8_t dataCrcError = 0xB0;
inline constexpr std::uint8_t noData = 0xC0;
inline constexpr std::uint8_t badCylinder = 0xD0;
inline constexpr std::uint8_t missingIdMark = 0xE0;
inline constexpr std::uint8_t missingDataMark = 0xF0;
}  // namespace biosResult

// The disk BIOS: whatever carries out the call (an image file, a test double)
// answers with the result code that AH holds on return.
class DiskBios {
public:
    virtual ~DiskBios() = default;
    virtual std::uint8_t call(const BiosCall& call) = 0;
};

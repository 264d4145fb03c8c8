#pragma once

#include <cstdint>

#include "screen/viewer_state.h"

class DiskBios;

// Status word: the BIOS result code in the high byte. 0x0000 and 0x1000 (a
// deleted-data mark) both mean the sector was read.
using BiosStatus = std::uint16_t;

inline constexpr std::uint8_t readDataCommand = 0x56;
inline constexpr std::uint8_t writeDataCommand = 0x55;
inline constexpr std::uint8_t writeDeletedDataCommand = 0x59;
inline constexpr std::uint8_t readDiagnosticCommand = 0x52;
inline constexpr std::uint8_t initializeCommand = 0x03;

inline bool isGoodStatus(BiosStatus status) { return status == 0x0000 || status == 0x1000; }

// The two words a request is built from, refreshed from the state right
// before each request: command byte and drive; head and sector.
inline std::uint16_t requestWord(const ViewerState& state) {
    return static_cast<std::uint16_t>((state.requestCommand & 0xFF) << 8 | (state.drive & 0xFF));
}
inline std::uint16_t addressWord(const ViewerState& state) {
    return static_cast<std::uint16_t>((state.head & 0xFF) << 8 | (state.sector & 0xFF));
}

// One single-sector request. requestWord: command byte high, drive low;
// addressWord: head high, sector low. The buffer holds at least 256 bytes.
BiosStatus readSector(DiskBios& disk, std::uint16_t requestWord, std::uint8_t* buffer, std::uint16_t cylinder,
                      std::uint16_t addressWord);

// The same request under the name the write-back uses; the command byte alone
// decides between reading and writing.
BiosStatus writeSector(DiskBios& disk, std::uint16_t requestWord, std::uint8_t* buffer, std::uint16_t cylinder,
                       std::uint16_t addressWord);

// INITIALIZE on unit 0x90, whichever drive is in use; the result is dropped.
void resetDrives(DiskBios& disk);

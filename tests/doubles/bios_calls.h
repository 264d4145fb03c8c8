#pragma once

#include <cstdint>
#include <vector>

#include "disk/disk_bios.h"

// A single-sector call of the disk BIOS with every register given.
BiosCall biosCall(std::uint8_t command, std::uint8_t unit, unsigned cylinder, unsigned head, unsigned record,
                  unsigned sizeCode, std::uint16_t length, std::uint8_t* buffer);

// A call on drive 0 (unit 0x90) for the whole buffer with the size code given.
BiosCall sectorCall(std::uint8_t command, unsigned cylinder, unsigned head, unsigned record,
                    std::vector<std::uint8_t>& buffer, unsigned sizeCode);

// The same with the size code of the track: 0 (128 bytes) on the FM track,
// cylinder 0 head 0, 1 (256 bytes) everywhere else.
BiosCall sectorCall(std::uint8_t command, unsigned cylinder, unsigned head, unsigned record,
                    std::vector<std::uint8_t>& buffer);

#pragma once

// Small disks the tests and the fuzz seeds are made from; nothing here
// needs the test framework.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/model/disk_model.h"

// The byte at position at of the sector C/H/R in the pattern below: every
// sector holds different bytes, so a wrong sector or a wrong offset shows.
std::uint8_t patternByte(unsigned cylinder, unsigned head, unsigned record, std::size_t at);

// The first size bytes of that pattern: what sector C/H/R holds.
std::vector<std::uint8_t> sectorPattern(unsigned cylinder, unsigned head, unsigned record, std::size_t size);

// An N5200 disk with only its first cylinders formatted, each sector's data
// in the pattern: a D88 of it stays small.
DiskModel smallN5200Disk(unsigned cylinders);

// A disk of another format: every track of cylinders x heads holds sectors
// 1 to `sectors` of 128 << sizeCode bytes in one recording, with the IDs of
// its own track, the data in the pattern.
DiskModel uniformDisk(unsigned cylinders, unsigned heads, unsigned sectors, std::uint8_t sizeCode,
                      Recording recording);

// Where the 16-byte header of sector R on a track starts in a D88 file,
// found by walking its track table; throws std::out_of_range if missing.
std::size_t d88SectorHeader(std::span<const std::uint8_t> d88, unsigned cylinder, unsigned head, unsigned record);

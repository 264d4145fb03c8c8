#pragma once

// Teledisk files made from their documented layout, for tests: every
// sector flag and packing method, a comment, and the advanced compression
// by a compressor of our own.

#include "host/model/disk_model.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace td0Flag {
inline constexpr std::uint8_t duplicate = 0x01;
inline constexpr std::uint8_t dataError = 0x02;
inline constexpr std::uint8_t deleted = 0x04;
inline constexpr std::uint8_t skipped = 0x10;
inline constexpr std::uint8_t noData = 0x20;
inline constexpr std::uint8_t noId = 0x40;
}  // namespace td0Flag

struct Td0Sector {
    std::uint8_t cylinder = 0, head = 0, record = 1, sizeCode = 0;
    std::uint8_t flags = 0;
    // 0 raw, 1 repeated pairs, 2 runs; -1 picks the shortest.
    int method = -1;
    std::vector<std::uint8_t> data;
};

struct Td0Track {
    unsigned cylinder = 0, head = 0;
    bool fm = false;
    std::vector<Td0Sector> sectors;
};

struct Td0Layout {
    std::uint8_t version = 21;
    std::uint8_t dataRate = 0x02;  // 500 kbps; bit 7 says the whole disk is FM
    std::string comment;           // lines split by '\n'; none when empty
    std::vector<Td0Track> tracks;
};

// The layout of a disk: each sector's flags from its status and mark.
Td0Layout td0LayoutOf(const DiskModel& disk);

// The plain ("TD") file.
std::vector<std::uint8_t> td0File(const Td0Layout& layout);
// The same file with advanced compression ("td"): the header's signature
// and CRC changed, everything after it compressed.
std::vector<std::uint8_t> td0Compressed(std::span<const std::uint8_t> plain);

// Where sector R of a track lies in a plain file, for damaging it: the
// offset of its 6-byte header.
std::size_t td0SectorHeader(std::span<const std::uint8_t> plain, unsigned cylinder, unsigned head, unsigned record);
// The offset of a track's 4-byte header in a plain file.
std::size_t td0TrackHeader(std::span<const std::uint8_t> plain, unsigned cylinder, unsigned head);
// The flags of every sector of a plain file by C/H/R, read from its bytes.
std::uint8_t td0SectorFlags(std::span<const std::uint8_t> plain, unsigned cylinder, unsigned head, unsigned record);

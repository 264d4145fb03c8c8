#pragma once

// NFD files made from their documented layout, for tests: r0 with its
// fixed table, r1 with track blocks, retried copies and special reads.

#include "host/model/disk_model.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

// The controller status bytes a sector's BIOS result comes from.
struct NfdStatusBytes {
    std::uint8_t st0 = 0, st1 = 0, st2 = 0;
};
NfdStatusBytes nfdStatusBytes(const SectorRecord& sector);

// The r0 file of a disk of at most 82 cylinders and 26 sectors a track.
std::vector<std::uint8_t> nfdR0File(const DiskModel& disk, bool writeProtected = false);

// A special read of a track: an entry and its data, (1 + retries) x length bytes.
struct NfdSpecialRead {
    std::uint8_t retries = 0;
    std::uint32_t length = 0;
};

struct NfdR1Extras {
    // By cylinder, head, index: how many retried copies follow a sector's
    // data; each copy has every byte inverted, so a reader that takes a
    // copy for the sector shows.
    std::map<std::tuple<unsigned, unsigned, std::size_t>, std::uint8_t> retries;
    std::map<std::pair<unsigned, unsigned>, std::vector<NfdSpecialRead>> specials;
};

// The r1 file of a disk, its track blocks in track order.
std::vector<std::uint8_t> nfdR1File(const DiskModel& disk, const NfdR1Extras& extras = {});

#pragma once

#include "host/model/disk_model.h"

#include <cstdint>
#include <string>

// A sector as a message names it, by the track it lies on and its R, and
// its ID's cylinder and head where they are not the track's:
// "cylinder 3 head 1 sector 7 (ID C4 H1)".
std::string sectorName(unsigned cylinder, unsigned head, const SectorRecord& sector);

// A sector's fault in words, for the lists of what a conversion loses:
// "ID CRC error", "data CRC error", "no data field (unavailable)".
std::string faultName(std::uint8_t fault);

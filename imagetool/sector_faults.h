#pragma once

#include "host/model/disk_model.h"

#include <cstdint>
#include <string>
#include <vector>

// What a sector comes to for someone reading the disk, worst first: the
// class it is counted in.
enum class SectorClass { unavailable, idError, dataError, otherFault, deleted, good };

SectorClass classify(const SectorRecord& sector);


// "1-3,7,20-26"
std::string numberRanges(const std::vector<unsigned>& numbers);

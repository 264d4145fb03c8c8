#pragma once

#include "host/model/disk_model.h"

#include <cstdint>
#include <string>
#include <vector>

// What a sector comes to for someone reading the disk, worst first: the
// class it is counted in.
enum class SectorClass { unavailable, idError, dataError, otherFault, deleted, good };

SectorClass classify(const SectorRecord& sector);

// Whether the sector's ID is the one the N5200 format gives a sector on
// this track: its cylinder and head, R from 1 to 26, the track's size.
bool hasUsualId(const SectorRecord& sector, unsigned cylinder, unsigned head);

// "1-3,7,20-26"
std::string numberRanges(const std::vector<unsigned>& numbers);

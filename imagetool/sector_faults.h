#pragma once

#include "host/model/disk_model.h"

#include <cstdint>
#include <string>
#include <vector>

// What a sector comes to for someone reading the disk, worst first: the
// class it is counted in. unrecovered: the image holds no data of the
// sector's own, only a filler in its place, whatever its status says.
enum class SectorClass { unavailable, idError, dataError, unrecovered, otherFault, deleted, good };
inline constexpr int sectorClassCount = 7;

SectorClass classify(const SectorRecord& sector);

// A sector's fault as the tool names it: "good", "data CRC error", "ID CRC
// error", "not found", "no address mark", "no data field", "fault".
std::string faultWords(std::uint8_t fault);

// "1-3,7,20-26"
std::string numberRanges(const std::vector<unsigned>& numbers);

#pragma once

#include "host/model/disk_model.h"

#include <ostream>
#include <string>
#include <vector>

struct ToolCommand;

// One way a sector differs between two disks.
struct SectorDifference {
    unsigned cylinder = 0, head = 0;  // the track
    unsigned record = 0;              // R of the sector's ID
    std::string what;                 // "data at 0x010: C1 -> 40 (3 bytes)", "only in A", ...
};

// The sectors, matched by track and ID, whose data, density, deleted mark
// or fault differ. A sector without a data field has no data to compare.
std::vector<SectorDifference> diskDifferences(const DiskModel& a, const DiskModel& b);

// Exit status 0 when the images hold the same sectors, 1 when not.
int runDiff(const ToolCommand& command, std::ostream& out);

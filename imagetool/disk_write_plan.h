#pragma once

#include "host/model/disk_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What writing a disk through a floppy controller puts on each track: the
// N5200 layout formatted with the image's own IDs, and each sector written
// as the image has it. A controller writes every field good: a fault can
// only be left out (a sector not found) or written as a good sector, and
// a track is formatted only with sectors of one size in its own recording.

// One sector as the format lays down its ID and the write fills it; its
// C, H and N are those of its track in the layout.
struct PlannedSector {
    std::uint8_t record = 1;
    bool written = true;             // false: it keeps the format's filler
    bool deleted = false;            // written with the deleted-data mark
    std::vector<std::uint8_t> data;  // what it holds once written: its data, or the filler
};

struct PlannedTrack {
    unsigned cylinder = 0;
    unsigned head = 0;
    std::vector<PlannedSector> sectors;  // in the order they go round

    bool fm() const { return n5200::isFmTrack(cylinder, head); }
};

struct DiskWritePlan {
    std::vector<PlannedTrack> tracks;  // the 154 of the layout, cylinder by cylinder, head 0 first
    // What the disk will not hold as the image has it, one line each:
    // "cylinder 3 head 1 sector 7: data CRC error; written as a good sector".
    std::vector<std::string> losses;
    unsigned faultsWrittenGood = 0;

    std::size_t sectors() const;
};

// The plan for the disk; fill is what a sector holds that gets no data of
// its own. A track of the layout's shape (its sectors in its recording and
// size, with its C and H, each R once, at most 26) is formatted with its
// sectors in their order, a sector not found left out. Any other track is
// formatted as the layout's sectors 1-26 that it holds, or all of them,
// blank, when it holds none: a controller cannot leave a track unformatted.
DiskWritePlan planDiskWrite(const DiskModel& disk, std::uint8_t fill);

#pragma once

#include "host/model/disk_model.h"

#include <string>
#include <vector>

// A stretch of tracks in the order a disk is read: cylinder by cylinder,
// head 0 first.
struct TrackRun {
    unsigned firstCylinder = 0, firstHead = 0;
    unsigned lastCylinder = 0, lastHead = 0;
};

// The runs of tracks among the first `cylinders` that the image does not hold.
std::vector<TrackRun> runsNotInImage(const DiskModel& disk, unsigned cylinders);

// The run that holds the track, among those.
const TrackRun* runHolding(const std::vector<TrackRun>& runs, unsigned cylinder, unsigned head);

// "cylinders 3-76 are not in the image", "cylinder 5 head 1 is not in the
// image", "cylinder 3 head 1 to cylinder 5 head 0 are not in the image".
std::string notInImageText(const TrackRun& run, unsigned heads);

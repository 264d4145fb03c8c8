/*
 * Gathers the tracks an image lacks into runs in reading order, finds the run a track falls in,
 * and words a run for a message. A run is kept as its two end tracks, both inclusive, so it can
 * start or end in mid-cylinder.
 */
#include "host/model/track_runs.h"

#include "host/text/printed_text.h"

std::vector<TrackRun> runsNotInImage(const DiskModel& disk, unsigned cylinders) {
    std::vector<TrackRun> runs;
    bool open = false;
    for (unsigned cylinder = 0; cylinder < cylinders && cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            if (disk.track(cylinder, head)->inImage()) {
                open = false;
                continue;
            }
            // A present track closes the run, and the next missing one starts another. Cylinder
            // bounds do not: 3/1, 4/0, 4/1 and 5/0 missing make one run.
            if (!open) runs.push_back({cylinder, head, cylinder, head});
            runs.back().lastCylinder = cylinder;
            runs.back().lastHead = head;
            open = true;
        }
    }
    return runs;
}

const TrackRun* runHolding(const std::vector<TrackRun>& runs, unsigned cylinder, unsigned head) {
    for (const TrackRun& run : runs) {
        // Heads count only on the end cylinders: a run from 3/1 to 5/0 holds 4/1, but not 3/0 or
        // 5/1.
        const bool fromFirst = cylinder > run.firstCylinder || (cylinder == run.firstCylinder && head >= run.firstHead);
        const bool toLast = cylinder < run.lastCylinder || (cylinder == run.lastCylinder && head <= run.lastHead);
        if (fromFirst && toLast) return &run;
    }
    return nullptr;
}

std::string notInImageText(const TrackRun& run, unsigned heads) {
    if (run.firstCylinder == run.lastCylinder && run.firstHead == run.lastHead)
        return trackName(run.firstCylinder, run.firstHead) + " is not in the image";
    // Whole cylinders are named as such.
    if (run.firstHead == 0 && run.lastHead + 1 == heads) {
        if (run.firstCylinder == run.lastCylinder) return printed("cylinder %u is not in the image", run.firstCylinder);
        return printed("cylinders %u-%u are not in the image", run.firstCylinder, run.lastCylinder);
    }
    return trackName(run.firstCylinder, run.firstHead) + " to " + trackName(run.lastCylinder, run.lastHead) +
           " are not in the image";
}

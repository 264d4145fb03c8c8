#pragma once

#include "host/model/disk_model.h"
#include "host/flux/flux_capture.h"
#include "host/flux/sector_copies.h"

#include <optional>
#include <vector>

// One sector of a decoded track: what its copies come to, and the copies.
struct DecodedSector {
    SectorRecord sector;
    MergedSector merged;
    std::vector<SectorCopy> copies;  // in the order they were read
};

// What the flux of one track holds.
struct DecodedTrack {
    // The recording its address marks were found in; none for a track
    // without any.
    std::optional<Recording> recording;
    // Whole revolutions between index pulses; 1 for a capture with none, or
    // one that repeats.
    unsigned revolutions = 0;
    // In the order they pass the head after the index.
    std::vector<DecodedSector> sectors;
};

// Reads the track in the recording the flux shows: tried first in likely,
// then in the other when likely finds no ID field. Copies are numbered by
// revolution from 1; 0 is the flux captured before the first index pulse.
DecodedTrack decodeFluxTrack(const FluxTrackCapture& capture, Recording likely);

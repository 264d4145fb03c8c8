#pragma once

#include "host/model/disk_model.h"
#include "host/flux/flux_capture.h"
#include "host/flux/sector_copies.h"
#include "host/flux/sector_merge.h"

#include <optional>
#include <vector>

// One sector of a decoded track: how its readings were decided, and the
// copy each revolution read. Its ID, status, mark and data are the
// track's sector at the same place, held there alone.
struct DecodedSector {
    SectorVerdict merged;
    std::vector<SectorCopy> copies;  // one a revolution that read it, in order
    // No ID of it was read right; its ID is the revolutions' combined or
    // most read, and it is kept because its cylinder, head and size are
    // those of IDs read right on the track.
    bool idFromBadReadings = false;
};

// What the flux of one track holds.
struct DecodedTrack {
    // The recording its address marks were found in; none for a track
    // without any.
    std::optional<Recording> recording;
    // Whole revolutions between index pulses; 1 for a capture with none, or
    // one that repeats.
    unsigned revolutions = 0;
    // The capture held no index pulses: the revolutions were found from
    // the ID fields coming round, or, where none does, it was read as one.
    bool noIndex = false;
    bool revolutionsFromIds = false;
    // The cell the marks were read at, in nanoseconds; for a track without
    // marks, the cell of the recording its intervals fit best (0 when they
    // fit none: noise), and that recording.
    double cellNanoseconds = 0;
    std::optional<Recording> fluxFits;
    // In the order they pass the head after the index, as the track's sectors.
    std::vector<DecodedSector> sectors;
};

// Reads the track in the recording the flux shows: tried first in likely,
// then in the other, each at the cell the flux's intervals show and at the
// N5200's, until ID fields are read right. The sectors go into track, in
// the order of the decoded ones. Copies are numbered by revolution from 1;
// 0 is the flux captured before the first index pulse.
DecodedTrack decodeFluxTrack(const FluxTrackCapture& capture, Recording likely, TrackRecord& track);

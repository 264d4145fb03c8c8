#pragma once

#include "host/model/disk_model.h"
#include "host/flux/cell_stream.h"
#include "host/flux/clock_recovery.h"
#include "host/flux/flux_capture.h"

#include <cstddef>
#include <span>

// Where a field's flux starts in one revolution: the transition its mark's
// pattern ends in, as a clock found it.
struct FluxAnchor {
    std::size_t interval = 0;  // the flux interval that ends at that transition
    double scale = 0;          // cells per tick of the clock there
    // How many cells before the field's own mark the transition lies: 0 at
    // the field's mark, the distance to it at an earlier mark read in its
    // place (the ID's, where the data mark was misread).
    std::size_t before = 0;
};

// The cells after the anchors, read by one clock over every revolution at
// once: each revolution keeps a clock of its own, and each transition goes
// where the revolutions together place it (its place in each, relative to
// that revolution's clock, averaged over those that agree). Noise that
// displaces single transitions falls apart in the average, as it does for
// a steady response over the revolutions; noise that makes each interval
// wander is averaged interval by interval with a following response. A
// revolution that has a transition the others do not (noise), lacks one
// (a dropout) or is a cell out (a slip) is outvoted and taken back into
// step. Cell 0 of the stream is the transition at the anchors, cells
// follows it. With one anchor, a reading of that revolution alone.
CellStream combineRevolutions(const FluxTrackCapture& capture, std::span<const FluxAnchor> anchors,
                              std::size_t cells, ClockResponse response, Recording recording);

#pragma once

#include "host/flux/flux_capture.h"

#include <cstdlib>

// What every container must hand the decoder, whatever the file held: index
// positions in order and within the flux, a tick of some length, and no
// more flux than a track's capture may hold.
inline void checkCapture(const FluxTrackCapture& capture) {
    std::size_t previous = 0;
    for (const std::size_t at : capture.indexAt) {
        if (at < previous || at > capture.intervals.size()) std::abort();
        previous = at;
    }
    if (!(capture.tickNanoseconds > 0)) std::abort();
    if (!captureOutOfBounds(capture).empty()) std::abort();
}

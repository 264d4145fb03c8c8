#pragma once

#include "host/model/disk_model.h"
#include "host/flux/flux_capture.h"

// How long a cell of a recording lasts in a capture's flux, found from the
// flux itself: the lengths its intervals cluster at are whole runs of
// cells (1 and 2 in FM, 2, 3 and 4 in MFM), whatever speed the drive
// turned at and whatever rate the disk was written at.
struct CellLength {
    double ticks = 0;  // 0 when the flux shows no cell of the recording
    // The share of the intervals that lie within a third of a cell of a
    // run the recording has: near 1 for flux of that recording, low for
    // noise or another recording.
    double fit = 0;
};

// Flux of a recording fits its runs this well or better, even through the
// worst noise it can still be read through; noise fits about half as well.
inline constexpr double recordingFit = 0.6;

CellLength cellLengthOf(const FluxTrackCapture& capture, Recording recording);

// The cell the N5200 writes in that recording (2 us in FM at 250 kbps,
// 1 us in MFM at 500 kbps, at 360 rpm), in the capture's ticks, scaled by
// how long its revolutions take where it has index pulses.
double n5200CellTicks(const FluxTrackCapture& capture, Recording recording);

#pragma once

#include "disk/disk_request.h"
#include "view/sector_views.h"

#include <cstdint>

class DiskBios;

// One sector of drive 0 read as the viewer reads it: READ DATA, and after
// an ID or data CRC error a reset and READ DIAGNOSTIC, which hands over the
// bytes the sector holds. The views are built from what was read (zeros
// past a 128-byte sector, and for a sector that gave nothing). Returns the
// status word of the first read, as the status line shows it.
BiosStatus readSectorViews(DiskBios& disk, unsigned cylinder, unsigned head, unsigned sector, SectorViews& views);

// Whether a status word is a CRC error, after which the viewer re-reads.
bool isCrcErrorStatus(BiosStatus status);

#pragma once

struct DiskSession;

// Reports state.lastStatus (never 0x0000 or 0x1000). Returns 0 after a
// CRC error, with the sector re-read by READ DIAGNOSTIC and red still
// selected; returns 1 after every other error, once the operator has been
// asked about the disk, the user's keys are back and a key was pressed: the
// program then ends with exit status 1.
int reportDiskError(DiskSession& session);

#pragma once

struct DiskSession;

// Asks N, Y or X and writes n52View back to the sector on screen, normally
// or with a deleted-data mark. Returns 1 when a failed write ended the
// program, 0 otherwise.
int writeBack(DiskSession& session);

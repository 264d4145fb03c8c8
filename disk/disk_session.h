#pragma once

#include "console/key_setup.h"
#include "screen/viewer_state.h"
#include "view/sector_views.h"

class Console;
class DiskBios;

// What a disk request and its aftermath work on: the screen, the drive, the
// programmable keys (given back when an error ends the run), the state and
// the sector on screen. The viewer is built on it, floor by floor.
struct DiskSession {
    DiskSession(Console& console, DiskBios& disk, FunctionKeys& functionKeys)
        : console(console), disk(disk), keys(functionKeys) {}

    Console& console;
    DiskBios& disk;
    ViewerKeys keys;
    ViewerState state;
    SectorViews views;
};

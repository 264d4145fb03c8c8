#pragma once

#include "app/key_definition_table.h"
#include "app/viewer_state.h"
#include "edit/sector_memory.h"
#include "view/sector_views.h"

class Console;
class DiskBios;
class PrinterDevice;

// Everything the viewer owns for the whole run, and the devices it talks to.
struct Viewer {
    Viewer(Console& console, DiskBios& disk, PrinterDevice& printer, FunctionKeys& functionKeys)
        : console(console), disk(disk), printer(printer), functionKeys(functionKeys) {}

    Console& console;
    DiskBios& disk;
    PrinterDevice& printer;
    FunctionKeys& functionKeys;

    ViewerState state;
    SectorViews views;
    SectorMemory memory;
    KeyDefinitionTable savedKeyTable{};
    KeyDefinitionTable viewerKeyTable{};

    // A printout that did not reach the printer; the screen shows nothing of
    // it, so the end of the run reports it.
    bool printFailed = false;
};

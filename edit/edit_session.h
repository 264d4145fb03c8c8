#pragma once

#include "disk/disk_session.h"
#include "edit/sector_memory.h"

class PrinterDevice;

// What the editing keys work on besides the disk: the printer modify mode's
// P prints on and the one-sector memory.
struct EditSession : DiskSession {
    EditSession(Console& console, DiskBios& disk, PrinterDevice& printer, FunctionKeys& functionKeys)
        : DiskSession(console, disk, functionKeys), printer(printer) {}

    PrinterDevice& printer;
    SectorMemory memory;

    // A printout that did not reach the printer; the screen shows nothing of
    // it, so the end of the run reports it.
    bool printFailed = false;
};

#pragma once

#include <string>

#include "view/sector_views.h"

class PrinterDevice;
struct ViewerState;

// The whole printout of one sector, byte for byte: optional printer set-up,
// header line, column numbers, ruler, 16 dump lines, form feed; LF alone
// ends every line.
std::string formatPrintout(const ViewerState& state, const SectorViews& views);

// The P command key: the views are rebuilt from sectorBuffer, then printed.
// False when the printout did not reach the printer.
bool printDump(const ViewerState& state, SectorViews& views, PrinterDevice& printer);

// Modify mode's P: the sector as read, from views of its own, so the edits
// pending in n52View stay as they are. False as for printDump.
bool printSectorAsRead(const ViewerState& state, const SectorViews& views, PrinterDevice& printer);

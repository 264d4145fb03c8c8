#pragma once

#include <string>

#include "view/sector_views.h"

struct Viewer;
struct ViewerState;

// The whole printout of one sector, byte for byte: optional printer set-up,
// header line, column numbers, ruler, 16 dump lines, form feed; LF alone
// ends every line.
std::string formatPrintout(const ViewerState& state, const SectorViews& views);

// The P command key: the shared views are rebuilt from sectorBuffer, then printed.
void printDump(Viewer& viewer);

// Modify mode's P: the sector as read, from views of its own, so the edits
// pending in n52View stay as they are.
void printSectorAsRead(Viewer& viewer);

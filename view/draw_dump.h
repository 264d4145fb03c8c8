#pragma once

#include "view/sector_views.h"

class Console;

// Rows 2 to 19: column numbers, ruler and the 16 dump rows, the hex column
// in the code that codeMode selects and the text column from sjisView. The
// cursor is left at row 20, column 1.
void drawDump(Console& console, int codeMode, const SectorViews& views);

#pragma once

class Console;
struct ViewerState;

// The 75 columns of row 23 (drive, address, status word, code and memory),
// drawn from column 1 in whatever colour is in force.
void statusLine(Console& console, const ViewerState& state);

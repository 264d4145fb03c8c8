#pragma once

#include <string>
#include <vector>

struct Viewer;
struct ViewerState;

// Only the first argument counts: "n" or "N" as its first character asks
// for the printer set-up codes on every printout.
void applyCommandLine(ViewerState& state, const std::vector<std::string>& arguments);

// Reads the addressed sector, shows it, and runs modify mode and sector copy
// when they were asked for. Returns 1 when a disk error ended the program.
int readDisplayCycle(Viewer& viewer);

// The whole run from the key set-up to the end. Returns the exit status:
// 0 after ESC, 1 after a disk error that ended the program.
int runViewer(Viewer& viewer);

#pragma once

struct Viewer;
struct ViewerState;

// Waits for one command key and acts on it. Returns 0 to read and show the
// addressed sector, 1 to end the program.
int commandKey(Viewer& viewer);

// The four stepping rules; head and drive never change.
void nextCylinder(ViewerState& state);
void previousCylinder(ViewerState& state);
void nextSector(ViewerState& state);
void previousSector(ViewerState& state);

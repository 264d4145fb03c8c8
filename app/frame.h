#pragma once

struct Viewer;

// Title row 1 and help row 24, both in the cyan bar.
void drawFrame(Viewer& viewer);

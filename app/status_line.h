#pragma once

#include <string>

struct Viewer;
struct ViewerState;

// The 75 columns of row 23: drive, address, status word, code and memory.
std::string formatStatusLine(const ViewerState& state);

// Draws the status line at row 23, column 1, in whatever colour is in force.
void statusLine(Viewer& viewer);

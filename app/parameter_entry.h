#pragma once

class Console;
struct Viewer;

// Edits one numeric field in place. column: 0-based column of the cell left
// of the field; row: 0-based row; width: digit cells (1-19); value: what the
// field starts from. Returns the value typed (0 for an empty field), or -1
// when the field was left with ESC.
int inputNumber(Console& console, int column, int row, int width, int value);

// Drive, cylinder, head and sector, typed on the status line. Returns 0 when
// all four were accepted, 1 when ESC in the FDno field ends the program.
int enterParameters(Viewer& viewer);

#pragma once

struct EditSession;

// How the operator left a byte.
enum EditMove : int { moveNone = 0, movePrevious = 1, moveNext = 2, moveUp = 3, moveDown = 4 };

// Edits the byte at grid (column, row) in its hex field. Returns the new
// value 0-255 with move set, or -1 for ESC with move left as it was.
int editBytes(EditSession& session, int column, int row, int value, EditMove& move);

// The byte editor over the hex column; ends in the write-back. Returns 1
// when a failed write ended the program, 0 otherwise.
int modifyMode(EditSession& session);

#pragma once

#include <string_view>

class Console;
struct ViewerState;

// Title row 1 and help row 24, both in the cyan bar; the title notice is
// the one in the state.
void drawFrame(Console& console, const ViewerState& state);

// Puts Shift-JIS text in the title notice, fitted to its 27 columns: cut
// after the 27th (a pair that would be cut in half is left out) or padded
// with blanks.
void setTitleNotice(ViewerState& state, std::string_view text);

#pragma once

#include <string_view>

class Console;

// Colour numbers of the PC-98 console.
namespace colour {
inline constexpr int red = 1;
inline constexpr int yellow = 3;
inline constexpr int cyan = 6;
}  // namespace colour

// ESC "[row;columnH", 1-based, row first.
void moveCursor(Console& console, int row, int column);
void clearScreen(Console& console);       // ESC "[2J"
void normalAttributes(Console& console);  // ESC "[m"
void textColour(Console& console, int colour);     // ESC "[3%dm"
void reverseColour(Console& console, int colour);  // ESC "[4%dm": a coloured bar
void showCursor(Console& console);  // ESC "[>5l"
void hideCursor(Console& console);  // ESC "[>5h"
void bell(Console& console);        // BEL

// A prompt or banner in a coloured bar: the colour, then the cursor move,
// the text and normal attributes again.
void writeInBar(Console& console, int colour, int row, int column, std::string_view text);

/*
 * Builds PC-98 escape sequences and hands each to the console in a single write. None of the
 * functions keeps state: a colour set here stays on the terminal until other attributes replace
 * it.
 */
#include "console/pc98_sequences.h"

#include "console/console.h"

namespace {

// The decimal digits of value (0 for a negative one) at out; returns their end.
char* putNumber(char* out, int value) {
    char digits[12];
    int length = 0;
    unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        // Digits come out lowest first: 25 is stored as 5, 2 and then copied backwards. The do
        // loop gives 0 its one digit.
        digits[length++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (length > 0) *out++ = digits[--length];
    return out;
}

}  // namespace

void moveCursor(Console& console, int row, int column) {
    // Built on the stack: a cursor move comes with nearly every write.
    char sequence[32];
    char* p = sequence;
    *p++ = '\x1b';
    *p++ = '[';
    p = putNumber(p, row);
    *p++ = ';';
    p = putNumber(p, column);
    *p++ = 'H';
    console.write({sequence, static_cast<std::size_t>(p - sequence)});
}

void clearScreen(Console& console) { console.write("\x1b[2J"); }
void normalAttributes(Console& console) { console.write("\x1b[m"); }

void textColour(Console& console, int colour) {
    // Holds for one-digit colours only; the array has no ending zero, so sizeof is the exact
    // length.
    const char sequence[] = {'\x1b', '[', '3', static_cast<char>('0' + colour), 'm'};
    console.write({sequence, sizeof sequence});
}

void reverseColour(Console& console, int colour) {
    const char sequence[] = {'\x1b', '[', '4', static_cast<char>('0' + colour), 'm'};
    console.write({sequence, sizeof sequence});
}

void showCursor(Console& console) { console.write("\x1b[>5l"); }
void hideCursor(Console& console) { console.write("\x1b[>5h"); }
void bell(Console& console) { console.write("\x07"); }

void writeInBar(Console& console, int colour, int row, int column, std::string_view text) {
    reverseColour(console, colour);
    moveCursor(console, row, column);
    console.write(text);
    // Without this, text written after the bar would keep its colour.
    normalAttributes(console);
}

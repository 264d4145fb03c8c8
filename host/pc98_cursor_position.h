#pragma once

#include <string_view>

// The parameters of a PC-98 cursor move, ESC [ row ; column H: the first
// two numbers of "row;column", 0 where one is missing. Read alike by the
// translator that draws the screen and by the shadow that keeps it.
inline void readCursorPosition(std::string_view parameters, int& row, int& column) {
    int* target = &row;
    row = 0;
    column = 0;
    for (const char c : parameters) {
        if (c == ';') {
            if (target == &column) return;
            target = &column;
        } else if (c >= '0' && c <= '9') {
            if (*target < 1000) *target = *target * 10 + (c - '0');
        } else {
            return;
        }
    }
}

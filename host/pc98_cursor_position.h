#pragma once

#include <cstddef>
#include <string_view>

// The parameters of a PC-98 cursor move, ESC [ row ; column H: the first
// two numbers of "row;column", 0 where one is missing.
inline void readCursorPosition(std::string_view parameters, int& row, int& column) {
    int numbers[2] = {0, 0};
    std::size_t at = 0;
    for (int& number : numbers) {
        for (; at < parameters.size() && parameters[at] >= '0' && parameters[at] <= '9'; ++at)
            if (number < 1000) number = number * 10 + (parameters[at] - '0');
        if (at == parameters.size() || parameters[at] != ';') break;
        ++at;
    }
    row = numbers[0];
    column = numbers[1];
}

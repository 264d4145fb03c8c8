#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// printf-style formatting into a string of whatever length the text has.
template <typename... Values>
std::string printed(const char* format, Values... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

// A number as a message shows an offset or a field: "0x2B0".
inline std::string hexNumber(std::uint64_t value) { return printed("0x%llX", static_cast<unsigned long long>(value)); }

// A track as messages name it: "cylinder 3 head 1".
inline std::string trackName(unsigned cylinder, unsigned head) {
    return printed("cylinder %u head %u", cylinder, head);
}

// A track by its place in a table of cylinder * 2 + head, as D88, NFD and
// SCP files number them.
inline std::string trackName(std::size_t track) {
    return trackName(static_cast<unsigned>(track / 2), static_cast<unsigned>(track % 2));
}

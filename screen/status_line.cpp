/*
 * Composes the status row in a local buffer and sends it to the console in a single write. Each
 * put helper writes at the given position and returns the one behind its text, so the calls chain
 * through p in column order. None of them checks for room or adds a null; the length comes from p
 * at the end.
 */
#include "screen/status_line.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/pc98_sequences.h"
#include "screen/screen_texts.h"
#include "screen/viewer_state.h"
#include "view/hex_digits.h"

namespace {

char* putText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Text right-aligned in width columns, as printf's "%6.*s" puts it.
char* putRightAligned(char* out, std::string_view text, std::size_t width) {
    // Text wider than width is put whole, not cut.
    for (std::size_t pad = text.size(); pad < width; ++pad) *out++ = ' ';
    return putText(out, text);
}

// The value in decimal with at least `digits` digits, as printf's "%0*d" puts it.
char* putDecimal(char* out, unsigned value, int digits) {
    // Ten digits hold the largest 32-bit value, and digits must not exceed ten either. The loop
    // runs at least once so that 0 gives a digit; 7 with two digits stores 7, then 0, and comes
    // out reversed as 07.
    char reversed[10];
    int length = 0;
    do {
        reversed[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || length < digits);
    while (length > 0) *out++ = reversed[--length];
    return out;
}

char* putHexWord(char* out, std::uint16_t value) {
    std::memcpy(out, hexPair(static_cast<std::uint8_t>(value >> 8)), 2);
    std::memcpy(out + 2, hexPair(static_cast<std::uint8_t>(value & 0xFF)), 2);
    return out + 4;
}

}  // namespace

// " FDno:%1d  Cilinder:%02d   Head:%1d   Sector:%02d  Status:%04X  Code:%6s  [%4s]"
void statusLine(Console& console, const ViewerState& state) {
    // A value outside the table falls back to entry 0 instead of reading past the end: codeMode 4
    // shows EBCDIC.
    const std::string_view code = codeNames[state.codeMode < codeNames.size() ? state.codeMode : 0];
    const std::string_view memory = memoryNames[state.memoryState < memoryNames.size() ? state.memoryState : 0];
    char line[128];
    char* p = putText(line, " FDno:");
    p = putDecimal(p, state.drive, 1);
    p = putText(p, "  Cilinder:");
    p = putDecimal(p, state.cylinder, 2);
    p = putText(p, "   Head:");
    p = putDecimal(p, state.head, 1);
    p = putText(p, "   Sector:");
    p = putDecimal(p, state.sector, 2);
    p = putText(p, "  Status:");
    p = putHexWord(p, state.lastStatus);
    p = putText(p, "  Code:");
    p = putRightAligned(p, code, 6);
    p = putText(p, "  [");
    p = putRightAligned(p, memory, 4);
    *p++ = ']';
    moveCursor(console, 23, 1);
    console.write({line, static_cast<std::size_t>(p - line)});
}

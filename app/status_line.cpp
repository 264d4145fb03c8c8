/*
 * Builds the status line in a local buffer and writes it to the console in one piece. formatLine
 * fills the buffer and returns the length; the put helpers each return the place after their text,
 * so the next one goes on from there. The length travels with the buffer because the direct path
 * writes no ending zero.
 */
#include "app/status_line.h"

#include <cstdio>
#include <cstring>

#include "app/screen_texts.h"
#include "app/viewer.h"
#include "console/console.h"
#include "console/pc98_sequences.h"

namespace {

constexpr std::size_t lineCapacity = 128;

char* putText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Text right-aligned in width columns, as printf's "%6.*s" puts it.
char* putRightAligned(char* out, std::string_view text, std::size_t width) {
    // Text wider than the field gets no padding and is not cut.
    for (std::size_t pad = text.size(); pad < width; ++pad) *out++ = ' ';
    return putText(out, text);
}

// Fills from the last digit back, so 7 in 2 digits gives 07. Higher digits are dropped: 123 would
// give 23.
char* putDecimal(char* out, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

// The line of every display, without printf: every field in the range the
// viewer keeps it in takes its fixed width.
std::size_t formatLine(char* line, const ViewerState& state) {
    // An index past the table falls back to its first name.
    const std::string_view code = codeNames[state.codeMode < codeNames.size() ? state.codeMode : 0];
    const std::string_view memory = memoryNames[state.memoryState < memoryNames.size() ? state.memoryState : 0];
    // Wider values go through snprintf, which lets a field grow; putDecimal would cut them.
    if (state.drive > 9 || state.cylinder > 99 || state.head > 9 || state.sector > 99) {
        const int length = std::snprintf(
            line, lineCapacity, " FDno:%1d  Cilinder:%02d   Head:%1d   Sector:%02d  Status:%04X  Code:%6.*s  [%4.*s]",
            state.drive, state.cylinder, state.head, state.sector, state.lastStatus, static_cast<int>(code.size()),
            code.data(), static_cast<int>(memory.size()), memory.data());
        return static_cast<std::size_t>(length < 0 ? 0 : length);
    }
    static const char hexDigits[] = "0123456789ABCDEF";
    char* p = putText(line, " FDno:");
    p = putDecimal(p, state.drive, 1);
    p = putText(p, "  Cilinder:");
    p = putDecimal(p, state.cylinder, 2);
    p = putText(p, "   Head:");
    p = putDecimal(p, state.head, 1);
    p = putText(p, "   Sector:");
    p = putDecimal(p, state.sector, 2);
    p = putText(p, "  Status:");
    // Four bits at a time from the top: 0x1A2F gives 1, A, 2, F.
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = hexDigits[(state.lastStatus >> shift) & 0xF];
    p = putText(p, "  Code:");
    p = putRightAligned(p, code, 6);
    p = putText(p, "  [");
    p = putRightAligned(p, memory, 4);
    *p++ = ']';
    return static_cast<std::size_t>(p - line);
}

}  // namespace

std::string formatStatusLine(const ViewerState& state) {
    char line[lineCapacity];
    return std::string(line, formatLine(line, state));
}

void statusLine(Viewer& viewer) {
    char line[lineCapacity];
    moveCursor(viewer.console, 23, 1);
    viewer.console.write({line, formatLine(line, viewer.state)});
}

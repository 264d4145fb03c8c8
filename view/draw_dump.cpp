#include "view/draw_dump.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "view/hex_digits.h"
#include "view/text_filter.h"

namespace {

constexpr char columnHeader[] =
    "\x1b[2;1H       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F "
    "\x1b[2;56H0123456789ABCDEF"
    "\x1b[3;1H------------------------------------------------------------------------------"
    "\x1b[4;1H";
constexpr std::size_t headerSize = sizeof columnHeader - 1;

// One dump row: "000R: ", 16 hex pairs with a blank after each ("-" after
// the eighth), ":", the 16 text bytes, 8 blanks, then the move to the next row.
constexpr std::size_t hexAt = 6;
constexpr std::size_t textAt = hexAt + 16 * 3 + 1;
constexpr std::size_t moveAt = textAt + 16 + 8;
constexpr std::size_t rowSize(int row) { return moveAt + (5 + row >= 10 ? 7 : 6); }
constexpr std::size_t rowStart(int row) {
    std::size_t at = headerSize;
    for (int r = 0; r < row; ++r) at += rowSize(r);
    return at;
}
constexpr std::size_t dumpSize = rowStart(16);
constexpr std::array<std::size_t, 16> rowStarts = [] {
    std::array<std::size_t, 16> starts{};
    for (int r = 0; r < 16; ++r) starts[static_cast<std::size_t>(r)] = rowStart(r);
    return starts;
}();

// Every byte the dump writes except the hex pairs and the text, which
// formatDump lays over it.
constexpr std::array<char, dumpSize> dumpFrame = [] {
    std::array<char, dumpSize> frame{};
    for (std::size_t i = 0; i < headerSize; ++i) frame[i] = columnHeader[i];
    for (int r = 0; r < 16; ++r) {
        char* row = frame.data() + rowStart(r);
        // The row label is the row number, not the byte offset.
        const char label[] = {'0', '0', '0', "0123456789ABCDEF"[r], ':', ' '};
        for (std::size_t i = 0; i < 6; ++i) row[i] = label[i];
        for (int k = 0; k < 16; ++k) row[hexAt + 3 * k + 2] = k == 7 ? '-' : ' ';
        row[textAt - 1] = ':';
        for (std::size_t i = 0; i < 8; ++i) row[textAt + 16 + i] = ' ';
        const int nextRow = 5 + r;
        char* move = row + moveAt;
        *move++ = '\x1b';
        *move++ = '[';
        if (nextRow >= 10) *move++ = static_cast<char>('0' + nextRow / 10);
        *move++ = static_cast<char>('0' + nextRow % 10);
        *move++ = ';';
        *move++ = '1';
        *move++ = 'H';
    }
    return frame;
}();

static_assert(dumpSize <= 2048);

std::size_t formatDump(char* out, int codeMode, const SectorViews& views) {
    const SectorBytes& hex = hexColumnBuffer(views, codeMode);
    std::memcpy(out, dumpFrame.data(), dumpSize);
    for (int r = 0; r < 16; ++r) {
        char* const row = out + rowStarts[static_cast<std::size_t>(r)];
        const std::uint8_t* const bytes = hex.data() + 16 * r;
        for (int k = 0; k < 16; ++k) std::memcpy(row + hexAt + 3 * k, hexPair(bytes[k]), 2);
        std::uint8_t text[16];
        std::memcpy(text, views.sjisView.data() + 16 * r, 16);
        filterTextColumn(text, TextMedium::screen);
        std::memcpy(row + textAt, text, 16);
    }
    return dumpSize;
}

}  // namespace

void drawDump(Console& console, int codeMode, const SectorViews& views) {
    char buffer[dumpSize];
    console.write({buffer, formatDump(buffer, codeMode, views)});
}

#include "view/draw_dump.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "view/byte_lanes.h"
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

// The hex pairs of a row's sixteen bytes, each at its place three columns
// apart: the digits are worked out sixteen lanes at a time and the pairs
// stored two bytes each, over the frame's blanks between them.
void putHexRow(char* row, const std::uint8_t* bytes) {
    const ByteLanes b = loadLanes(bytes);
    const auto digits = [](ByteLanes values) { return values + '0' + ((ByteLanes)(values > 9) & 7); };
    const ByteLanes high = digits(b >> 4);
    const ByteLanes low = digits(b & 0x0F);
    const ByteLanes pairs[2] = {
        __builtin_shufflevector(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
        __builtin_shufflevector(high, low, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)};
    std::uint64_t words[4];
    std::memcpy(words, pairs, sizeof words);
    for (std::size_t w = 0; w < 4; ++w) {
        for (std::size_t k = 0; k < 4; ++k) {
            const auto pair = static_cast<std::uint16_t>(words[w] >> (16 * k));
            std::memcpy(row + 3 * (4 * w + k), &pair, 2);
        }
    }
}

std::size_t formatDump(char* out, int codeMode, const SectorViews& views) {
    const SectorBytes& hex = hexColumnBuffer(views, codeMode);
    std::memcpy(out, dumpFrame.data(), dumpSize);
    for (int r = 0; r < 16; ++r) {
        char* const row = out + rowStarts[static_cast<std::size_t>(r)];
        const std::uint8_t* const bytes = hex.data() + 16 * r;
        putHexRow(row + hexAt, bytes);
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

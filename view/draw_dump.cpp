#include "view/draw_dump.h"

#include <cstring>

#include "console/console.h"
#include "console/pc98_sequences.h"
#include "view/hex_digits.h"
#include "view/text_filter.h"

namespace {

constexpr char columnHeader[] =
    "\x1b[2;1H       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F "
    "\x1b[2;56H0123456789ABCDEF"
    "\x1b[3;1H------------------------------------------------------------------------------"
    "\x1b[4;1H";

// Everything the dump writes fits here: the header and 16 rows of at most
// 79 columns plus a cursor move each.
constexpr std::size_t dumpCapacity = 2048;

std::size_t formatDump(char* out, int codeMode, const SectorViews& views) {
    const SectorBytes& hex = hexColumnBuffer(views, codeMode);
    char* p = out;
    std::memcpy(p, columnHeader, sizeof columnHeader - 1);
    p += sizeof columnHeader - 1;
    for (int r = 0; r < 16; ++r) {
        // The row label is the row number, not the byte offset.
        std::memcpy(p, "0000: ", 6);
        p[3] = hexDigit(static_cast<unsigned>(r));
        p += 6;
        const std::uint8_t* bytes = hex.data() + 16 * r;
        for (int k = 0; k < 16; ++k) {
            const char* pair = hexPair(bytes[k]);
            p[0] = pair[0];
            p[1] = pair[1];
            p[2] = k == 7 ? '-' : ' ';
            p += 3;
        }
        std::uint8_t text[16];
        std::memcpy(text, views.sjisView.data() + 16 * r, 16);
        filterTextColumn(text, TextMedium::screen);
        *p++ = ':';
        std::memcpy(p, text, 16);
        p += 16;
        std::memcpy(p, "        ", 8);
        p += 8;
        const int nextRow = 5 + r;
        std::memcpy(p, "\x1b[", 2);
        p += 2;
        if (nextRow >= 10) *p++ = static_cast<char>('0' + nextRow / 10);
        *p++ = static_cast<char>('0' + nextRow % 10);
        std::memcpy(p, ";1H", 3);
        p += 3;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

void appendDump(std::string& out, int codeMode, const SectorViews& views) {
    char buffer[dumpCapacity];
    out.append(buffer, formatDump(buffer, codeMode, views));
}

void drawDump(Console& console, int codeMode, const SectorViews& views) {
    char buffer[dumpCapacity];
    console.write({buffer, formatDump(buffer, codeMode, views)});
}

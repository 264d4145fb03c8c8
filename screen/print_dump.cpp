/*
 * Lays out one sector as a text page and hands it to the printer. formatPrintout reads the views
 * as they stand, so both callers run buildViews first: printDump on the caller's own views,
 * printSectorAsRead on a private set. The hex column follows the code mode, while the text column
 * comes from sjisView whatever the mode.
 */
#include "screen/print_dump.h"

#include <cstdio>
#include <cstring>

#include "screen/screen_texts.h"
#include "screen/viewer_state.h"
#include "view/build_views.h"
#include "view/hex_digits.h"
#include "view/printer_device.h"
#include "view/text_filter.h"

namespace {

// The literals are split because a hex escape takes in all hex digits that follow it: unsplit,
// \x1c would swallow the f and \x1b the 0.
constexpr std::string_view printerSetupCodes = "\x1c" "fLA4." "\x1b" "0" "\x1c\x0f";
constexpr std::string_view columnNumbers =
    "        0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F    0123456789ABCDEF";
constexpr std::string_view ruler = " -----------------------------------------------------------------------------";

}  // namespace

std::string formatPrintout(const ViewerState& state, const SectorViews& views) {
    std::string out;
    out.reserve(1600);
    if (state.printerSetup == 1) out.append(printerSetupCodes);
    out.append("\n\n");

    const std::string_view code = codeNames[state.codeMode < codeNames.size() ? state.codeMode : 0];
    char header[128];
    const int length = std::snprintf(header, sizeof header,
                                     " Cilinder: %02d   Head: %d   Sector: %02d  Status: %04X  FDno: %d  %6.*s\n\n",
                                     state.cylinder, state.head, state.sector, state.lastStatus, state.drive,
                                     static_cast<int>(code.size()), code.data());
    out.append(header, static_cast<std::size_t>(length < 0 ? 0 : length));
    out.append(columnNumbers);
    out.push_back('\n');
    out.append(ruler);
    out.push_back('\n');

    const SectorBytes& hex = hexColumnBuffer(views, state.codeMode);
    for (int r = 0; r < 16; ++r) {
        // A line takes 75 of the 80 bytes: 7 for the label, 48 for the hex pairs, 3 for the gap,
        // 16 of text and the LF.
        char line[80];
        char* p = line;
        std::memcpy(p, " 0000: ", 7);
        p[4] = hexDigit(static_cast<unsigned>(r));
        p += 7;
        for (int k = 0; k < 16; ++k) {
            const char* pair = hexPair(hex[16 * r + k]);
            p[0] = pair[0];
            p[1] = pair[1];
            p[2] = k == 7 ? '-' : ' ';
            p += 3;
        }
        std::uint8_t text[16];
        // The filter changes bytes in place, so it gets a copy and the view keeps its own.
        std::memcpy(text, views.sjisView.data() + 16 * r, 16);
        filterTextColumn(text, TextMedium::paper);
        std::memcpy(p, "  :", 3);
        p += 3;
        std::memcpy(p, text, 16);
        p += 16;
        *p++ = '\n';
        out.append(line, static_cast<std::size_t>(p - line));
    }
    out.push_back('\x0c');
    return out;
}

bool printDump(const ViewerState& state, SectorViews& views, PrinterDevice& printer) {
    buildViews(views);
    return printer.print(formatPrintout(state, views));
}

bool printSectorAsRead(const ViewerState& state, const SectorViews& views, PrinterDevice& printer) {
    SectorViews asRead;
    asRead.sectorBuffer = views.sectorBuffer;
    buildViews(asRead);
    return printer.print(formatPrintout(state, asRead));
}

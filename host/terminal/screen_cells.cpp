/*
 * Clears, colours and redraws the stored screen. Cells are cleared through their first bytes
 * alone, and each cell's colours are a one-byte index into colourTable, which addColour fills and
 * repaint reads back. The constructor puts the empty string at index 0, the entry that a reset
 * selects.
 */
#include "host/terminal/screen_cells.h"

#include <algorithm>

namespace {

void appendMove(std::string& out, int row, int column) {
    out.append("\x1b[").append(std::to_string(row)).push_back(';');
    out.append(std::to_string(column)).push_back('H');
}

}  // namespace

ScreenCells::ScreenCells() { colourTable.emplace_back(); }

void ScreenCells::clearScreen() {
    firstBytes.fill(blank);
    here = 0;
}

// With here at 165, 165 % 80 is 5, so cells 165 up to but not including 240 are cleared.
void ScreenCells::clearToEndOfLine() { clearCells(here, here - here % columns + columns); }

void ScreenCells::clearCells(std::size_t from, std::size_t to) {
    if (from >= to) return;
    // Either end of the range may cut a double-byte character, whose other half lies outside it
    // and must be blanked too; the fill covers the rest.
    clearCell(from);
    clearCell(to - 1);
    std::fill(firstBytes.begin() + static_cast<std::ptrdiff_t>(from),
              firstBytes.begin() + static_cast<std::ptrdiff_t>(to), blank);
}

// Colours are kept as the sequences that set them since the last reset,
// and given back the same way, so that they draw as they did.
void ScreenCells::addColour(std::string_view parameters) {
    if (parameters.empty() || parameters == "0") {
        useColours(0);
        return;
    }
    std::string combined = colourTable[colours];
    const std::string added = "\x1b[" + std::string(parameters) + "m";
    if (combined.size() >= added.size() && combined.compare(combined.size() - added.size(), added.size(), added) == 0)
        return;
    // Whole sequences, each ending at its m, fall off the front until at most 48 bytes are left.
    combined += added;
    while (combined.size() > longestColours) combined.erase(0, combined.find('m') + 1);
    const auto known = std::find(colourTable.begin(), colourTable.end(), combined);
    if (known != colourTable.end()) {
        useColours(static_cast<std::uint8_t>(known - colourTable.begin()));
    } else if (colourTable.size() < 256) {
        // An index is one byte, so once 256 combinations are kept a new one is dropped and the
        // colours in force stay.
        colourTable.push_back(combined);
        useColours(static_cast<std::uint8_t>(colourTable.size() - 1));
    }
}

std::string ScreenCells::repaint() const {
    std::string out = "\x1b[m\x1b[2J";
    std::uint8_t drawn = 0;
    for (int r = 1; r <= rows; ++r) {
        bool placed = false;
        for (int c = 1; c <= columns; ++c) {
            const auto at = static_cast<std::size_t>((r - 1) * columns + (c - 1));
            const char first = firstBytes[at];
            // The screen was just cleared, so nothing is sent here, but the terminal's cursor
            // falls behind and the next character needs a move. A pair begun in column 80 has its
            // right half in column 1 below.
            if (first == blank || first == rightHalf) {
                placed = false;
                continue;
            }
            if (!placed) appendMove(out, r, c);
            if (cellColourIndex[at] != drawn) {
                drawn = cellColourIndex[at];
                out.append("\x1b[m").append(colourTable[drawn]);
            }
            out.push_back(first);
            if (isLeftHalf(first)) {
                out.push_back(secondBytes[at]);
                // Its right half is skipped; the next character follows it directly.
                ++c;
            }
            placed = true;
        }
    }
    out.append("\x1b[m").append(colourTable[colours]);
    appendMove(out, cursorRow(), cursorColumn());
    out.append(cursorVisible ? "\x1b[>5l" : "\x1b[>5h");
    return out;
}

std::string_view ScreenCells::cellBytes(int r, int c) const {
    const auto at = static_cast<std::size_t>((r - 1) * columns + (c - 1));
    const char first = firstBytes[at];
    if (first == blank || first == rightHalf) return {};
    if (!isLeftHalf(first)) return {&firstBytes[at], 1};
    // The trail byte lives in the other array: the pair is put together here.
    pairBytes[0] = first;
    // The view returned points into pairBytes, which the next pair asked for overwrites.
    pairBytes[1] = secondBytes[at];
    return {pairBytes, 2};
}

std::string_view ScreenCells::cellColours(int r, int c) const {
    return colourTable[cellColourIndex[static_cast<std::size_t>((r - 1) * columns + (c - 1))]];
}

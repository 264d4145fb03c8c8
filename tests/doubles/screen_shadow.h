#pragma once

#include <string>
#include <string_view>

#include "host/terminal/screen_cells.h"
#include "host/terminal/utf8_screen_translator.h"

// The 80x25 PC-98 screen as the bytes written to it have left it, kept
// without a terminal: the PC-98 console output is read as the UTF-8
// translator reads it, the cells it lays down are kept, and what it would
// send the terminal is let go. Output may arrive in any pieces. Tests read
// the screen through it as the resize repaint of the real terminal does.
class ScreenShadow {
public:
    static constexpr int rows = ScreenCells::rows;
    static constexpr int columns = ScreenCells::columns;

    void record(std::string_view pc98) {
        dropped.clear();
        reader.translate(pc98, dropped);
    }

    // PC-98 output that clears the screen and draws everything recorded,
    // then puts the cursor, its visibility and the colours back as they
    // were. Recording it changes nothing.
    std::string repaint() const { return reader.screen().repaint(); }

    // What a cell holds: its one or two bytes, empty for a blank cell never
    // written since the last clear and for the right half of a double-byte
    // character; valid until the next call. row and column are 1-based.
    std::string_view cellBytes(int row, int column) const { return reader.screen().cellBytes(row, column); }
    // The colour sequences in force when the cell was written, after ESC [m.
    std::string_view cellColours(int row, int column) const { return reader.screen().cellColours(row, column); }
    int cursorRow() const { return reader.screen().cursorRow(); }
    int cursorColumn() const { return reader.screen().cursorColumn(); }
    bool cursorShown() const { return reader.screen().cursorShown(); }

private:
    Utf8ScreenTranslator reader;
    // Room for the terminal's bytes, dropped after each call.
    std::string dropped;
};

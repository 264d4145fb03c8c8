/*
 * Lets the user type the disk address over the status line, one field at a time. enterParameters
 * walks through the table of fields, and inputNumber edits one number in place and returns it, or
 * -1 for ESC. An accepted number goes into the state at once; ENTER moves on and ESC moves back.
 * The table's columns have to match the line that statusLine draws, since only the digits are
 * redrawn here.
 */
#include "app/parameter_entry.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/viewer.h"
#include "console/console.h"
#include "console/key_input.h"
#include "console/pc98_sequences.h"
#include "screen/status_line.h"

namespace {

constexpr int maxWidth = 19;
constexpr std::string_view blanks = "                   ";  // 19, as wide as a field can be
constexpr std::string_view inputErrorText = "input error!";

struct Field {
    int column;
    int row;
    int width;
    int lowest;
    int highest;
};

enum FieldIndex { fdno = 0, cilinder = 1, headField = 2, sectorField = 3 };

// In the order of FieldIndex, whose values index this table.
constexpr Field fields[] = {
    {5, 22, 1, 0, 3},
    {17, 22, 2, 0, 76},
    {27, 22, 1, 0, 1},
    {38, 22, 2, 1, 26},
};

// The digits typed so far, at most maxWidth of them plus the one being refused.
struct FieldText {
    char digits[maxWidth + 2] = {};
    int length = 0;

    std::string_view view() const { return {digits, static_cast<std::size_t>(length)}; }
    long long value() const {
        long long result = 0;
        for (int i = 0; i < length; ++i) result = result * 10 + (digits[i] - '0');
        return result;
    }
};

void writeRightAligned(Console& console, int screenRow, int lastCell, const FieldText& text) {
    moveCursor(console, screenRow, lastCell - text.length + 1);
    console.write(text.view());
}

// Writing moves the cursor on, so it is put back to rest on the digit.
void writeLastCell(Console& console, int screenRow, int lastCell, char character) {
    moveCursor(console, screenRow, lastCell);
    console.write({&character, 1});
    moveCursor(console, screenRow, lastCell);
}

std::uint16_t& fieldValue(ViewerState& state, int field) {
    switch (field) {
    case fdno: return state.drive;
    case cilinder: return state.cylinder;
    case headField: return state.head;
    default: return state.sector;
    }
}

}  // namespace

int inputNumber(Console& console, int column, int row, int width, int value) {
    if (width < 1) width = 1;
    if (width > maxWidth) width = maxWidth;
    // The arguments count from 0 and name the cell left of the field, while the screen counts from
    // 1: column 17 and width 2 give cells 19 and 20.
    const int screenRow = row + 1;
    const int firstCell = column + 2;
    const int lastCell = column + width + 1;

    FieldText text;
    text.length = std::snprintf(text.digits, sizeof text.digits, "%d", value < 0 ? 0 : value);
    // Only a digit clears this: with 45 in the field, BS leaves 4 and a 7 typed next gives 7, not
    // 47.
    bool firstKey = true;

    // The field is not cleared first: its other cells keep what they showed.
    writeRightAligned(console, screenRow, lastCell, text);
    writeLastCell(console, screenRow, lastCell, text.length > 0 ? text.digits[text.length - 1] : '0');

    int key = 0;
    for (;;) {
        key = readKeyOrEscape(console);
        if (key == key::enter || key == key::esc) break;
        char lastCharacter;
        if (key >= '0' && key <= '9') {
            // The first digit starts a new number; BS before it edits the old one.
            if (firstKey) {
                text.length = 0;
                firstKey = false;
            }
            text.digits[text.length++] = static_cast<char>(key);
            lastCharacter = static_cast<char>(key);
        } else if (key == key::bs) {
            // With no digit left the cell shows 0, which is also what an empty text counts as.
            if (text.length > 0) --text.length;
            lastCharacter = text.length > 0 ? text.digits[text.length - 1] : '0';
        } else {
            continue;
        }
        // The new digit is already in the text and is taken off again: in a 2-digit field, typing
        // 7, 6, 5 ends as 76.
        if (text.length > width || text.value() > 32767) {
            bell(console);
            --text.length;
            lastCharacter = text.length > 0 ? text.digits[text.length - 1] : '0';
        }
        moveCursor(console, screenRow, firstCell);
        console.write(blanks.substr(0, static_cast<std::size_t>(width)));
        writeRightAligned(console, screenRow, lastCell, text);
        writeLastCell(console, screenRow, lastCell, lastCharacter);
    }

    writeRightAligned(console, screenRow, lastCell, text);
    if (key == key::esc) return -1;
    return static_cast<int>(text.value());
}

int enterParameters(Viewer& viewer) {
    Console& console = viewer.console;
    ViewerState& state = viewer.state;
    showCursor(console);
    statusLine(console, state);
    // The drive is asked for only on the first entry, or when ESC goes back from the cylinder.
    int field = cilinder;
    if (state.askParametersFirst == 1) {
        state.askParametersFirst = 0;
        field = fdno;
    }
    for (;;) {
        const Field& f = fields[field];
        const int result = inputNumber(console, f.column, f.row, f.width, fieldValue(state, field));
        if (result == -1) {
            if (field == fdno) return 1;
            statusLine(console, state);
            // Going back resets the field returned to, FDno to 0 and Cilinder to 1, while Head
            // keeps its value.
            if (field == cilinder) state.drive = 0;
            if (field == headField) state.cylinder = 1;
            --field;
            continue;
        }
        // A refused number, such as cylinder 77, is not stored; the same field starts again from
        // the state, where Head is first set to 0 and Sector to 1.
        if (result < f.lowest || result > f.highest) {
            moveCursor(console, 22, 21);
            console.write(inputErrorText);
            bell(console);
            if (field == headField) state.head = 0;
            if (field == sectorField) state.sector = 1;
            continue;
        }
        moveCursor(console, 22, 21);
        console.write(blanks.substr(0, 18));
        fieldValue(state, field) = static_cast<std::uint16_t>(result);
        if (field == sectorField) break;
        ++field;
    }
    hideCursor(console);
    return 0;
}

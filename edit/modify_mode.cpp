/*
 * Runs the hex editor on the sector on screen. modifyMode keeps the grid position, hands one byte
 * at a time to editBytes, stores the returned value in n52View and moves as the operator asked.
 * ESC ends the loop and leads to the write-back question, so nothing reaches the disk before that.
 */
#include "edit/modify_mode.h"

#include "console/console.h"
#include "console/key_input.h"
#include "console/pc98_sequences.h"
#include "disk/write_back.h"
#include "edit/edit_session.h"
#include "edit/edit_texts.h"
#include "screen/print_dump.h"
#include "view/hex_digits.h"

namespace {

// Returns -1 for a key that is no hex digit, which the editor uses to ignore it.
int hexValue(int key) {
    if (key >= '0' && key <= '9') return key - '0';
    if (key >= 'A' && key <= 'F') return key - 'A' + 10;
    if (key >= 'a' && key <= 'f') return key - 'a' + 10;
    return -1;
}

// Both characters must be hex digits, since a -1 from hexValue would spoil the sum. '3' and 'F'
// give 3 * 16 + 15 = 63.
int fieldValue(const char (&digits)[2]) { return hexValue(digits[0]) * 16 + hexValue(digits[1]); }

}  // namespace

int editBytes(EditSession& session, int column, int row, int value, EditMove& move) {
    Console& console = session.console;
    const int screenRow = row + 4;
    // A field is two digits and a separator wide, so grid column 2 starts at screen column 13.
    const int fieldColumn = 3 * column + 7;
    char digits[2] = {hexPair(static_cast<std::uint8_t>(value))[0], hexPair(static_cast<std::uint8_t>(value))[1]};
    moveCursor(console, screenRow, fieldColumn);
    console.write({digits, 2});

    // Every byte is entered on its high digit, whatever move led to it.
    int digit = 0;
    for (;;) {
        moveCursor(console, screenRow, fieldColumn + digit);
        console.write({&digits[digit], 1});
        // Writing the digit moved the cursor on, so it is put back under the digit that the next
        // key replaces.
        moveCursor(console, screenRow, fieldColumn + digit);

        const int key = readKeyOrEscape(console);
        EditMove finish = moveNone;
        bool finished = false;
        switch (key) {
        case key::enter: finish = moveNext; finished = true; break;
        case key::down: finish = moveDown; finished = true; break;
        case key::up: finish = moveUp; finished = true; break;
        case key::right:
            // On the high digit this key steps to the low one; on the low digit it leaves the
            // byte.
            if (digit == 0) {
                digit = 1;
                moveCursor(console, screenRow, fieldColumn);
                console.write({digits, 2});
            } else {
                finish = moveNext;
                finished = true;
            }
            break;
        case key::bs:
            if (digit == 1) {
                digit = 0;
                moveCursor(console, screenRow, fieldColumn);
                console.write({digits, 2});
            } else {
                finish = movePrevious;
                finished = true;
            }
            break;
        case 'P':
        case 'p':
            // A failed printout does not stop editing, and a later good one does not clear the
            // flag.
            if (!printSectorAsRead(session.state, session.views, session.printer)) session.printFailed = true;
            break;
        // Digits typed into this byte are dropped; bytes left earlier are already in n52View.
        case key::esc: return -1;
        default: {
            const int nibble = hexValue(key);
            if (nibble < 0) break;
            digits[digit] = hexDigit(static_cast<unsigned>(nibble));
            // After the low digit the cursor stays there, so typing 1, 2, 3 leaves 13 in the
            // field.
            if (digit == 0) {
                digit = 1;
                moveCursor(console, screenRow, fieldColumn);
                console.write({digits, 2});
            }
            break;
        }
        }
        if (finished) {
            move = finish;
            return fieldValue(digits);
        }
    }
}

int modifyMode(EditSession& session) {
    Console& console = session.console;
    // A reference, so the edits land directly in the array that writeBack encodes.
    SectorBytes& edit = session.views.n52View;
    EditMove move = moveNone;

    writeInBar(console, colour::yellow, 24, 1, modifyBannerText);

    int row = 0;
    int column = 0;
    for (;;) {
        showCursor(console);
        const int result = editBytes(session, column, row, edit[static_cast<std::size_t>(row * 16 + column)], move);
        hideCursor(console);
        // The question comes even if no byte was changed.
        if (result < 0) return writeBack(session);
        // Store before moving, while row and column still name the edited byte.
        edit[static_cast<std::size_t>(row * 16 + column)] = static_cast<std::uint8_t>(result);
        switch (move) {
        case moveDown: row = row >= 15 ? 0 : row + 1; break;
        case moveUp: row = row <= 0 ? 15 : row - 1; break;
        case moveNext:
            // Past the last column the move goes on in the next row, and offset 255 leads to
            // offset 0.
            if (++column > 15) {
                column = 0;
                row = row >= 15 ? 0 : row + 1;
            }
            break;
        case movePrevious:
            // The mirror of moveNext: offset 16 leads to 15, and offset 0 to 255.
            if (--column < 0) {
                column = 15;
                row = row <= 0 ? 15 : row - 1;
            }
            break;
        case moveNone: break;
        }
    }
}

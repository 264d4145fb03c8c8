#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/byte_block.h"
#include "host/text/cp932_table.h"

// A cell's first byte tells what it holds: blank a cell never written
// since the last clear, rightHalf the right half of a double-byte
// character, a lead byte the left half of one (its trail is the cell's
// second byte), anything else a character one cell wide.
namespace cellByte {
inline constexpr char blank = 0;
inline constexpr char rightHalf = 1;
// Either half of a double-byte character, by its cell's first byte.
inline constexpr std::array<bool, 256> halfOfPair = [] {
    std::array<bool, 256> halves{};
    for (unsigned byte = 0; byte < 256; ++byte)
        halves[byte] = byte == static_cast<unsigned>(rightHalf) || cp932::isLeadByte(static_cast<std::uint8_t>(byte));
    return halves;
}();
}  // namespace cellByte

// The 80x25 PC-98 screen as the output written to it has left it: each
// cell's character and colours, the cursor and whether it shows, kept so
// that a terminal that lost its picture (resized, or lent to the shell while
// the program was suspended) can be drawn again whole. It reads no bytes of
// its own: whoever reads the output lays down here what it found.
class ScreenCells {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    ScreenCells();

    // Up to sixteen cells of text laid down at once from the cursor on, no
    // further than the screen's last cell: count bytes of characters one
    // cell wide and of double-byte characters whole. Bit i of leftHalves
    // marks a pair starting at text[i], questioned the bytes that start no
    // character, which show as a question mark. Sixteen bytes and one more
    // are read from text whatever count is.
    void putBlock(const std::uint8_t* text, std::size_t count, unsigned leftHalves, ByteLanes questioned);
    // A stretch of printable ASCII of any length laid down from the cursor
    // on, no further than the screen's last cell. Fifteen bytes past its
    // end are read from text.
    void putAscii(const std::uint8_t* text, std::size_t count);
    // One character one cell wide: half-width katakana, or the question
    // mark a byte that starts no character shows as. Never a lead byte.
    void putSingle(char byte);
    // A double-byte character, two cells wide; in the screen's last cell
    // it keeps its left half only.
    void putPair(char lead, char trail);

    // row and column are 1-based and already on the screen.
    void moveTo(int row, int column) { here = static_cast<std::size_t>((row - 1) * columns + (column - 1)); }
    void carriageReturn() { here -= here % columns; }
    void lineFeed() {
        if (here < lastRowStart) here += columns;
    }
    void backspace() {
        if (here % columns != 0) --here;
    }
    // Forgets every cell and homes the cursor.
    void clearScreen();
    void clearToEndOfLine();
    // The parameters of a colour sequence, ESC [ parameters m.
    void addColour(std::string_view parameters);
    void showCursor(bool shown) { cursorVisible = shown; }

    // PC-98 output that clears the screen and draws every cell kept, then
    // puts the cursor, its visibility and the colours back as they were.
    // Drawing it leaves the cells as they are.
    std::string repaint() const;

    // What a cell holds: its one or two bytes, empty for a blank cell never
    // written since the last clear and for the right half of a double-byte
    // character; valid until the next call. row and column are 1-based.
    std::string_view cellBytes(int row, int column) const;
    // The colour sequences in force when the cell was written, after ESC [m.
    std::string_view cellColours(int row, int column) const;
    int cursorRow() const { return static_cast<int>(here / columns) + 1; }
    int cursorColumn() const { return static_cast<int>(here % columns) + 1; }
    // The cell the cursor stands on, counted row by row from 0.
    std::size_t cursorCell() const { return here; }
    // The cells from the cursor to the end of the screen, the cursor's included.
    std::size_t cellsLeft() const { return cellCount - here; }
    bool cursorShown() const { return cursorVisible; }

private:
    static constexpr char blank = cellByte::blank;
    static constexpr char rightHalf = cellByte::rightHalf;
    static bool isHalfOfPair(char first) { return cellByte::halfOfPair[static_cast<std::uint8_t>(first)]; }
    static bool isLeftHalf(char first) { return cp932::isLeadByte(static_cast<std::uint8_t>(first)); }

    void useColours(std::uint8_t index) {
        colours = index;
        colourLanes = lanesOf(index);
    }

    static constexpr std::size_t cellCount = static_cast<std::size_t>(rows * columns);
    static constexpr std::size_t lastRowStart = cellCount - columns;
    // Colour sequences kept for one cell at most; older ones fall away first.
    static constexpr std::size_t longestColours = 48;

    void clearCell(std::size_t at);
    void clearCells(std::size_t from, std::size_t to);
    // Moves the cursor on over width cells; past the end of a row it goes
    // on at the start of the next, and past the end of the screen at the
    // start of the last row.
    void advance(std::size_t width) {
        here += width;
        if (here >= cellCount) here = lastRowStart + (here - lastRowStart) % columns;
    }

    // The cells, row by row: a character's bytes and its colours as an
    // index into colourTable. A second byte is read for a left half only,
    // so a stretch of ASCII leaves the second bytes as they were. Text is
    // laid down sixteen cells at a time, so each array has a block of room
    // after the last cell.
    std::array<char, cellCount + byteBlock::size> firstBytes{};
    std::array<char, cellCount + byteBlock::size> secondBytes{};
    std::array<std::uint8_t, cellCount + byteBlock::size> cellColourIndex{};
    // Every combination of colour sequences seen since the start; 0 is none.
    std::vector<std::string> colourTable;
    std::uint8_t colours = 0;
    // colours in every lane, as a block of text is laid down with them.
    ByteLanes colourLanes{};
    // The cursor, as the cell it stands on.
    std::size_t here = 0;
    bool cursorVisible = true;
    mutable char pairBytes[2] = {};
};

// Half a double-byte character is no character: writing over one half
// blanks the other, as terminals do.
inline void ScreenCells::clearCell(std::size_t at) {
    if (isLeftHalf(firstBytes[at]) && at + 1 < cellCount) firstBytes[at + 1] = blank;
    if (firstBytes[at] == rightHalf && at > 0) firstBytes[at - 1] = blank;
    firstBytes[at] = blank;
}

inline void ScreenCells::putSingle(char byte) {
    if (isHalfOfPair(firstBytes[here])) clearCell(here);
    firstBytes[here] = byte;
    cellColourIndex[here] = colours;
    advance(1);
}

inline void ScreenCells::putPair(char lead, char trail) {
    if (isHalfOfPair(firstBytes[here])) clearCell(here);
    firstBytes[here] = lead;
    secondBytes[here] = trail;
    cellColourIndex[here] = colours;
    if (here + 1 < cellCount) {
        if (isHalfOfPair(firstBytes[here + 1])) clearCell(here + 1);
        firstBytes[here + 1] = rightHalf;
        cellColourIndex[here + 1] = colours;
    }
    advance(2);
}

inline void ScreenCells::putAscii(const std::uint8_t* text, std::size_t count) {
    // As in putBlock, only a character cut at either end leaves a half
    // behind; the ones inside the stretch are written over whole.
    const std::size_t at = here;
    const std::size_t last = at + count - 1;
    const bool cutAtStart = firstBytes[at] == rightHalf;
    std::size_t done = 0;
    for (; done + byteBlock::size <= count; done += byteBlock::size) {
        storeLanes(reinterpret_cast<std::uint8_t*>(&firstBytes[at + done]), loadLanes(text + done));
        storeLanes(&cellColourIndex[at + done], colourLanes);
    }
    if (done < count && count >= byteBlock::size) {
        // The last block ends where the stretch does, over cells already
        // laid: the cells after it are not read first, and a block laid
        // next beside it does not wait on this one.
        const std::size_t lastBlock = count - byteBlock::size;
        storeLanes(reinterpret_cast<std::uint8_t*>(&firstBytes[at + lastBlock]), loadLanes(text + lastBlock));
        storeLanes(&cellColourIndex[at + lastBlock], colourLanes);
    } else if (done < count) {
        byteBlock::putLanes(reinterpret_cast<std::uint8_t*>(&firstBytes[at]), loadLanes(text), count);
        byteBlock::putLanes(&cellColourIndex[at], colourLanes, count);
    }
    if (cutAtStart) firstBytes[at - 1] = blank;
    if (firstBytes[last + 1] == rightHalf) firstBytes[last + 1] = blank;
    here = at;
    advance(count);
}

inline void ScreenCells::putBlock(const std::uint8_t* text, std::size_t count, unsigned leftHalves,
                                  ByteLanes questioned) {
    // The cursor is kept in a register on the way: a char stored on the
    // cells could be it, as far as the compiler knows.
    const std::size_t at = here;
    // Only a character cut at either end of the block leaves a half behind.
    // The first cell is never a right half, and the cell after the last is
    // room. That cell, which the block leaves as it was, is a right half
    // exactly when the block writes over its left half.
    const std::size_t last = at + count - 1;
    const bool cutAtStart = firstBytes[at] == rightHalf;
    const ByteLanes bytes = loadLanes(text);
    const ByteLanes first =
        selectLanes(lanesOfBits(leftHalves << 1), lanesOf(rightHalf), selectLanes(questioned, lanesOf('?'), bytes));
    byteBlock::putLanes(reinterpret_cast<std::uint8_t*>(&firstBytes[at]), first, count);
    byteBlock::putLanes(&cellColourIndex[at], colourLanes, count);
    // Beside each byte its successor, which counts for a left half only:
    // laid down as a block, not pair by pair, whose count is as random as
    // the text.
    byteBlock::putLanes(reinterpret_cast<std::uint8_t*>(&secondBytes[at]), loadLanes(text + 1), count);
    // The halves are blanked once the block is down, and only where there
    // are any: a byte stored beside the next block, read back whole, would
    // hold that read up until the byte reached the cache.
    if (cutAtStart) firstBytes[at - 1] = blank;
    if (firstBytes[last + 1] == rightHalf) firstBytes[last + 1] = blank;
    here = at;
    advance(count);
}

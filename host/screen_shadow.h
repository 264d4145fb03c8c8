#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The 80x25 PC-98 screen as the bytes written to it have left it, kept so
// that a terminal that lost its picture (resized, or lent to the shell while
// the program was suspended) can be drawn again whole. It follows the
// PC-98 console output the viewer writes, before any translation: Shift-JIS
// text, cursor moves, clearing, colours and the cursor's visibility.
// Output may arrive in any pieces.
class ScreenShadow {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    ScreenShadow();

    void record(std::string_view pc98);

    // PC-98 output that clears the screen and draws everything recorded,
    // then puts the cursor, its visibility and the colours back as they
    // were. Recording it changes nothing.
    std::string repaint() const;

    // What a cell holds: its one or two bytes, empty for a blank cell never
    // written since the last clear and for the right half of a double-byte
    // character; valid until the next call. row and column are 1-based.
    std::string_view cellBytes(int row, int column) const;
    // The colour sequences in force when the cell was written, after ESC [m.
    std::string_view cellColours(int row, int column) const;
    int cursorRow() const { return row; }
    int cursorColumn() const { return column; }
    bool cursorShown() const { return cursorVisible; }

private:
    enum class Kind : std::uint8_t { empty, single, doubleLeft, doubleRight };
    enum class State { text, lead, escape, csi };

    static constexpr std::size_t cellCount = static_cast<std::size_t>(rows * columns);
    // Colour sequences kept for one cell at most; older ones fall away first.
    static constexpr std::size_t longestColours = 48;

    // A run of characters one cell wide (printable ASCII, half-width
    // katakana), the bulk of every screen, laid down at once.
    void putText(const char* text, std::size_t length);
    void put(char first, char second, Kind kind);
    void clearCell(std::size_t at);
    void clearCells(std::size_t from, std::size_t to);
    void advance(int width);
    void control(std::uint8_t byte);
    void finishSequence(std::uint8_t final);
    void addColour(std::string_view parameters);
    std::size_t at() const { return static_cast<std::size_t>((row - 1) * columns + (column - 1)); }

    // The cells, row by row: a character's bytes, what the cell holds, and
    // its colours as an index into colourTable.
    std::array<char, cellCount> firstBytes{};
    std::array<char, cellCount> secondBytes{};
    std::array<Kind, cellCount> kinds{};
    std::array<std::uint8_t, cellCount> cellColourIndex{};
    // Every combination of colour sequences seen since the start; 0 is none.
    std::vector<std::string> colourTable;
    std::uint8_t colours = 0;
    int row = 1;
    int column = 1;
    bool cursorVisible = true;

    State state = State::text;
    char lead = 0;
    char sequence[16] = {};
    std::size_t sequenceLength = 0;
    bool sequenceTooLong = false;
    mutable char pairBytes[2] = {};
};

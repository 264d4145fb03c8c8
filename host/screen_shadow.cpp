#include "host/screen_shadow.h"

#include <algorithm>

#include "host/cp932_table.h"

namespace {

constexpr std::uint8_t escapeByte = 0x1B;

// The first two numbers of "row;column", 0 where one is missing.
void readPosition(std::string_view parameters, int& row, int& column) {
    int* target = &row;
    row = 0;
    column = 0;
    for (const char c : parameters) {
        if (c == ';') {
            if (target == &column) return;
            target = &column;
        } else if (c >= '0' && c <= '9') {
            if (*target < 1000) *target = *target * 10 + (c - '0');
        } else {
            return;
        }
    }
}

void appendMove(std::string& out, int row, int column) {
    out.append("\x1b[").append(std::to_string(row)).push_back(';');
    out.append(std::to_string(column)).push_back('H');
}

}  // namespace

ScreenShadow::ScreenShadow() { colourTable.emplace_back(); }

void ScreenShadow::record(std::string_view pc98) {
    for (const char c : pc98) {
        const auto byte = static_cast<std::uint8_t>(c);
        switch (state) {
        case State::text:
            if (byte >= 0x20 && byte < 0x7F) {
                put(c, 0, Kind::single);
            } else if (byte == escapeByte) {
                state = State::escape;
            } else if (byte < 0x20 || byte == 0x7F) {
                control(byte);
            } else if (cp932::isHalfWidthKatakana(byte)) {
                put(c, 0, Kind::single);
            } else if (cp932::isLeadByte(byte)) {
                lead = c;
                state = State::lead;
            } else {
                // A byte that starts no character shows as a question mark.
                put('?', 0, Kind::single);
            }
            break;
        case State::lead:
            state = State::text;
            if (cp932::isTrailByte(byte)) {
                put(lead, c, Kind::doubleLeft);
            } else {
                // A lead byte without its trail shows as a question mark; the byte after it starts afresh.
                put('?', 0, Kind::single);
                record({&c, 1});
            }
            break;
        case State::escape:
            state = State::text;
            if (byte == '[') {
                state = State::csi;
                sequenceLength = 0;
                sequenceTooLong = false;
            } else if (byte < 0x20 || byte > 0x7E) {
                record({&c, 1});
            }
            break;
        case State::csi:
            if (byte >= 0x20 && byte <= 0x3F) {
                if (sequenceLength < sizeof sequence) sequence[sequenceLength++] = c;
                else sequenceTooLong = true;
            } else {
                state = State::text;
                if (byte >= 0x40 && byte <= 0x7E) {
                    if (!sequenceTooLong) finishSequence(byte);
                } else {
                    record({&c, 1});
                }
            }
            break;
        }
    }
}

void ScreenShadow::put(char first, char second, Kind kind) {
    const std::size_t here = at();
    clearCell(here);
    Cell& cell = cells[here];
    cell.bytes[0] = first;
    cell.bytes[1] = second;
    cell.kind = kind;
    cell.colours = colours;
    if (kind == Kind::doubleLeft && here + 1 < cellCount) {
        clearCell(here + 1);
        cells[here + 1].kind = Kind::doubleRight;
        cells[here + 1].colours = colours;
    }
    advance(kind == Kind::doubleLeft ? 2 : 1);
}

// Half a double-byte character is no character: writing over one half
// blanks the other, as terminals do.
void ScreenShadow::clearCell(std::size_t here) {
    if (cells[here].kind == Kind::doubleLeft && here + 1 < cellCount) cells[here + 1] = Cell{};
    if (cells[here].kind == Kind::doubleRight && here > 0) cells[here - 1] = Cell{};
    cells[here] = Cell{};
}

void ScreenShadow::advance(int width) {
    column += width;
    while (column > columns) {
        column -= columns;
        if (row < rows) ++row;
    }
}

void ScreenShadow::control(std::uint8_t byte) {
    if (byte == '\r') {
        column = 1;
    } else if (byte == '\n') {
        if (row < rows) ++row;
    } else if (byte == '\b') {
        if (column > 1) --column;
    }
}

void ScreenShadow::finishSequence(std::uint8_t final) {
    const std::string_view parameters(sequence, sequenceLength);
    if (final == 'H' || final == 'f') {
        int newRow = 0;
        int newColumn = 0;
        readPosition(parameters, newRow, newColumn);
        row = std::clamp(newRow, 1, rows);
        column = std::clamp(newColumn, 1, columns);
    } else if (final == 'J' && parameters == "2") {
        cells.fill(Cell{});
        row = 1;
        column = 1;
    } else if (final == 'K' && (parameters.empty() || parameters == "0")) {
        const std::size_t rowEnd = static_cast<std::size_t>(row * columns);
        for (std::size_t here = at(); here < rowEnd; ++here) clearCell(here);
    } else if (final == 'm') {
        addColour(parameters);
    } else if ((final == 'l' || final == 'h') && parameters == ">5") {
        cursorVisible = final == 'l';
    }
}

// Colours are kept as the sequences that set them since the last reset,
// and given back the same way, so that they draw as they did.
void ScreenShadow::addColour(std::string_view parameters) {
    if (parameters.empty() || parameters == "0") {
        colours = 0;
        return;
    }
    std::string combined = colourTable[colours];
    const std::string added = "\x1b[" + std::string(parameters) + "m";
    if (combined.size() >= added.size() && combined.compare(combined.size() - added.size(), added.size(), added) == 0)
        return;
    combined += added;
    while (combined.size() > longestColours) combined.erase(0, combined.find('m') + 1);
    const auto known = std::find(colourTable.begin(), colourTable.end(), combined);
    if (known != colourTable.end()) {
        colours = static_cast<std::uint8_t>(known - colourTable.begin());
    } else if (colourTable.size() < 256) {
        colourTable.push_back(combined);
        colours = static_cast<std::uint8_t>(colourTable.size() - 1);
    }
}

std::string ScreenShadow::repaint() const {
    std::string out = "\x1b[m\x1b[2J";
    std::uint8_t drawn = 0;
    for (int r = 1; r <= rows; ++r) {
        bool placed = false;
        for (int c = 1; c <= columns; ++c) {
            const Cell& cell = cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))];
            if (cell.kind == Kind::empty || cell.kind == Kind::doubleRight) {
                placed = false;
                continue;
            }
            if (!placed) appendMove(out, r, c);
            if (cell.colours != drawn) {
                out.append("\x1b[m").append(colourTable[cell.colours]);
                drawn = cell.colours;
            }
            out.push_back(cell.bytes[0]);
            if (cell.kind == Kind::doubleLeft) {
                out.push_back(cell.bytes[1]);
                // Its right half is skipped; the next character follows it directly.
                ++c;
            }
            placed = true;
        }
    }
    out.append("\x1b[m").append(colourTable[colours]);
    appendMove(out, row, column);
    out.append(cursorVisible ? "\x1b[>5l" : "\x1b[>5h");
    return out;
}

std::string_view ScreenShadow::cellBytes(int r, int c) const {
    const Cell& cell = cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))];
    switch (cell.kind) {
    case Kind::empty:
    case Kind::doubleRight:
        return {};
    case Kind::single:
        return {cell.bytes, 1};
    case Kind::doubleLeft:
        return {cell.bytes, 2};
    }
    return {};
}

std::string_view ScreenShadow::cellColours(int r, int c) const {
    return colourTable[cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))].colours];
}

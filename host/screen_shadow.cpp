#include "host/screen_shadow.h"

#include <algorithm>
#include <array>

#include "host/cp932_table.h"
#include "host/pc98_cursor_position.h"

namespace {

constexpr std::uint8_t escapeByte = 0x1B;

// Whether a byte is a whole character one cell wide: printable ASCII and
// half-width katakana.
constexpr std::array<bool, 256> oneCell = [] {
    std::array<bool, 256> single{};
    for (unsigned byte = 0; byte < 256; ++byte)
        single[byte] = (byte >= 0x20 && byte < 0x7F) || cp932::isHalfWidthKatakana(static_cast<std::uint8_t>(byte));
    return single;
}();

void appendMove(std::string& out, int row, int column) {
    out.append("\x1b[").append(std::to_string(row)).push_back(';');
    out.append(std::to_string(column)).push_back('H');
}

}  // namespace

ScreenShadow::ScreenShadow() { colourTable.emplace_back(); }

void ScreenShadow::record(std::string_view pc98) {
    const char* p = pc98.data();
    const char* const end = p + pc98.size();
    // A byte that ends what came before it without belonging to it is left
    // unread and taken again as text.
    while (p < end) {
        const auto byte = static_cast<std::uint8_t>(*p);
        switch (state) {
        case State::text:
            if (oneCell[byte]) {
                const char* run = p + 1;
                while (run < end && oneCell[static_cast<std::uint8_t>(*run)]) ++run;
                putText(p, static_cast<std::size_t>(run - p));
                p = run;
                break;
            }
            ++p;
            if (byte == escapeByte) {
                state = State::escape;
            } else if (byte < 0x20 || byte == 0x7F) {
                control(byte);
            } else if (cp932::isLeadByte(byte)) {
                lead = static_cast<char>(byte);
                state = State::lead;
            } else {
                // A byte that starts no character shows as a question mark.
                put('?', 0, Kind::single);
            }
            break;
        case State::lead:
            state = State::text;
            if (cp932::isTrailByte(byte)) {
                ++p;
                put(lead, static_cast<char>(byte), Kind::doubleLeft);
            } else {
                // A lead byte without its trail shows as a question mark.
                put('?', 0, Kind::single);
            }
            break;
        case State::escape:
            state = State::text;
            if (byte == '[') {
                ++p;
                state = State::csi;
                sequenceLength = 0;
                sequenceTooLong = false;
            } else if (byte >= 0x20 && byte <= 0x7E) {
                ++p;
            }
            break;
        case State::csi:
            while (p < end && static_cast<std::uint8_t>(*p) >= 0x20 && static_cast<std::uint8_t>(*p) <= 0x3F) {
                if (sequenceLength < sizeof sequence) sequence[sequenceLength++] = *p;
                else sequenceTooLong = true;
                ++p;
            }
            if (p == end) break;
            state = State::text;
            if (const auto final = static_cast<std::uint8_t>(*p); final >= 0x40 && final <= 0x7E) {
                ++p;
                if (!sequenceTooLong) finishSequence(final);
            }
            break;
        }
    }
}

void ScreenShadow::putText(const char* text, std::size_t length) {
    while (length > 0) {
        // The cells run on row after row up to the end of the screen, where
        // writing goes on at the start of the last row.
        const std::size_t here = at();
        const std::size_t chunk = std::min(length, cellCount - here);
        const std::size_t last = here + chunk - 1;
        // Only a character cut at either end of the run leaves a half behind.
        // A single byte's cell has no second byte to clear: it is never read.
        if (kinds[here] == Kind::doubleRight) clearCell(here);
        if (kinds[last] == Kind::doubleLeft) clearCell(last);
        std::copy_n(text, chunk, firstBytes.begin() + static_cast<std::ptrdiff_t>(here));
        std::fill_n(kinds.begin() + static_cast<std::ptrdiff_t>(here), chunk, Kind::single);
        std::fill_n(cellColourIndex.begin() + static_cast<std::ptrdiff_t>(here), chunk, colours);
        advance(static_cast<int>(chunk));
        text += chunk;
        length -= chunk;
    }
}

void ScreenShadow::put(char first, char second, Kind kind) {
    const std::size_t here = at();
    clearCell(here);
    firstBytes[here] = first;
    secondBytes[here] = second;
    kinds[here] = kind;
    cellColourIndex[here] = colours;
    if (kind == Kind::doubleLeft && here + 1 < cellCount) {
        clearCell(here + 1);
        kinds[here + 1] = Kind::doubleRight;
        cellColourIndex[here + 1] = colours;
    }
    advance(kind == Kind::doubleLeft ? 2 : 1);
}

// Half a double-byte character is no character: writing over one half
// blanks the other, as terminals do.
void ScreenShadow::clearCell(std::size_t here) {
    if (kinds[here] == Kind::doubleLeft && here + 1 < cellCount) kinds[here + 1] = Kind::empty;
    if (kinds[here] == Kind::doubleRight && here > 0) kinds[here - 1] = Kind::empty;
    kinds[here] = Kind::empty;
}

void ScreenShadow::clearCells(std::size_t from, std::size_t to) {
    if (from >= to) return;
    clearCell(from);
    clearCell(to - 1);
    std::fill(kinds.begin() + static_cast<std::ptrdiff_t>(from), kinds.begin() + static_cast<std::ptrdiff_t>(to),
              Kind::empty);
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
        readCursorPosition(parameters, newRow, newColumn);
        row = std::clamp(newRow, 1, rows);
        column = std::clamp(newColumn, 1, columns);
    } else if (final == 'J' && parameters == "2") {
        kinds.fill(Kind::empty);
        row = 1;
        column = 1;
    } else if (final == 'K' && (parameters.empty() || parameters == "0")) {
        clearCells(at(), static_cast<std::size_t>(row * columns));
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
            const auto here = static_cast<std::size_t>((r - 1) * columns + (c - 1));
            const Kind kind = kinds[here];
            if (kind == Kind::empty || kind == Kind::doubleRight) {
                placed = false;
                continue;
            }
            if (!placed) appendMove(out, r, c);
            if (cellColourIndex[here] != drawn) {
                drawn = cellColourIndex[here];
                out.append("\x1b[m").append(colourTable[drawn]);
            }
            out.push_back(firstBytes[here]);
            if (kind == Kind::doubleLeft) {
                out.push_back(secondBytes[here]);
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
    const auto here = static_cast<std::size_t>((r - 1) * columns + (c - 1));
    switch (kinds[here]) {
    case Kind::empty:
    case Kind::doubleRight:
        return {};
    case Kind::single:
        return {&firstBytes[here], 1};
    case Kind::doubleLeft:
        // The trail byte lives in the other array: the pair is put together here.
        pairBytes[0] = firstBytes[here];
        pairBytes[1] = secondBytes[here];
        return {pairBytes, 2};
    }
    return {};
}

std::string_view ScreenShadow::cellColours(int r, int c) const {
    return colourTable[cellColourIndex[static_cast<std::size_t>((r - 1) * columns + (c - 1))]];
}

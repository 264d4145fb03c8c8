#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/text/cp932_table.h"
#include "host/terminal/screen_cells.h"
#include "host/terminal/utf8_screen_translator.h"

namespace {

constexpr int rows = 25;
constexpr int columns = 80;
constexpr int cellCount = rows * columns;
constexpr int lastRowStart = cellCount - columns;

// What the plain reader met on the way, to show that the streams reach
// the corners that matter.
struct Seen {
    long ambiguousPairs = 0;
    long pairsInLastCell = 0;
    long halvesBlanked = 0;
    long wrapsInLastRow = 0;
    long lonelyLeads = 0;
    long longSequences = 0;
    long brokenSequences = 0;
    long colourBars = 0;
    long screenClears = 0;
    long charactersCutByWrites = 0;
    long sequencesCutByWrites = 0;
};

// The translator and its cells as the plain rules give them: one byte at a
// time through a small state machine, the screen an array of cells.
class PlainTranslator {
public:
    PlainTranslator(AmbiguousWidth width, Seen& seen) : width(width), seen(seen) { combinations.emplace_back(); }

    void read(std::uint8_t byte) {
        switch (state) {
        case State::text:
            break;
        case State::lead:
            state = State::text;
            if (cp932::isTrailByte(byte)) {
                putPair(lead, byte);
                return;
            }
            // The lead shows as a question mark and the byte starts afresh.
            ++seen.lonelyLeads;
            putSingle('?');
            out += '?';
            break;
        case State::escape:
            state = State::text;
            if (byte == '[') {
                state = State::sequence;
                parameters.clear();
                return;
            }
            out += '\x1b';
            if (byte >= 0x20 && byte <= 0x7E) {
                out += static_cast<char>(byte);
                return;
            }
            break;
        case State::sequence:
            if (byte >= 0x20 && byte <= 0x3F) {
                if (parameters.size() < 16) {
                    parameters += static_cast<char>(byte);
                } else {
                    // Too long to be one of ours: it goes through untouched.
                    ++seen.longSequences;
                    out += "\x1b[" + parameters + static_cast<char>(byte);
                    state = State::passing;
                }
                return;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                state = State::text;
                finishSequence(static_cast<char>(byte));
                return;
            }
            ++seen.brokenSequences;
            out += "\x1b[" + parameters;
            state = State::text;
            break;
        case State::passing:
            state = State::text;
            if (byte >= 0x20 && byte <= 0x7E) {
                out += static_cast<char>(byte);
                if (byte < 0x40) state = State::passing;
                return;
            }
            break;
        }
        // A byte that is no part of the character or sequence before it starts afresh.
        readText(byte);
    }

    // The terminal's bytes since the last call.
    std::string takeOutput() { return std::exchange(out, {}); }
    bool midCharacter() const { return state == State::lead; }
    bool midSequence() const { return state == State::escape || state == State::sequence; }

    int row() const { return here / columns + 1; }
    int column() const { return here % columns + 1; }
    bool cursorShown() const { return shown; }
    std::string_view cellBytes(int r, int c) const {
        const Cell& cell = cells[static_cast<std::size_t>((r - 1) * columns + c - 1)];
        return cell.kind == Kind::one || cell.kind == Kind::left ? cell.bytes() : std::string_view();
    }
    // The colours of a cell that holds a character.
    const std::string& cellColours(int r, int c) const {
        return combinations[cells[static_cast<std::size_t>((r - 1) * columns + c - 1)].colours];
    }

    // The screen drawn again: characters in runs, each run placed, a colour
    // change where the colours differ from the last drawn, then the cursor,
    // its colours and whether it shows.
    std::string repaint() const {
        std::string painted = "\x1b[m\x1b[2J";
        std::size_t drawn = 0;
        bool placed = false;
        for (int at = 0; at < cellCount; ++at) {
            if (at % columns == 0) placed = false;
            const Cell& cell = cells[static_cast<std::size_t>(at)];
            if (cell.kind == Kind::blank || cell.kind == Kind::right) {
                placed = false;
                continue;
            }
            if (!placed) painted += move(at / columns + 1, at % columns + 1);
            placed = true;
            if (cell.colours != drawn) {
                drawn = cell.colours;
                painted += "\x1b[m" + combinations[drawn];
            }
            painted += cell.bytes();
            // The right half is passed over, at the end of a row too.
            if (cell.kind == Kind::left && at % columns != columns - 1) ++at;
        }
        painted += "\x1b[m" + combinations[colours] + move(row(), column());
        painted += shown ? "\x1b[>5l" : "\x1b[>5h";
        return painted;
    }

private:
    enum class State { text, lead, escape, sequence, passing };
    enum class Kind { blank, one, left, right };
    struct Cell {
        Kind kind = Kind::blank;
        char text[2] = {};
        std::size_t colours = 0;
        std::string_view bytes() const { return {text, kind == Kind::left ? 2u : 1u}; }
    };

    static std::string move(int r, int c) { return "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H"; }

    void readText(std::uint8_t byte) {
        if (byte == 0x1B) {
            state = State::escape;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += static_cast<char>(byte);
            if (byte == '\r') here -= here % columns;
            if (byte == '\n' && here < lastRowStart) here += columns;
            if (byte == '\b' && here % columns != 0) --here;
        } else if (byte <= 0x7E) {
            out += static_cast<char>(byte);
            putSingle(static_cast<char>(byte));
        } else if (cp932::isHalfWidthKatakana(byte)) {
            const cp932::Glyph& glyph = cp932::katakanaGlyph(byte);
            out.append(glyph.utf8, glyph.length);
            putSingle(static_cast<char>(byte));
        } else if (cp932::isLeadByte(byte)) {
            lead = byte;
            state = State::lead;
        } else {
            out += '?';
            putSingle('?');
        }
    }

    void putPair(std::uint8_t first, std::uint8_t second) {
        erase(here);
        if (here + 1 < cellCount) erase(here + 1);
        cells[static_cast<std::size_t>(here)] = {Kind::left, {static_cast<char>(first), static_cast<char>(second)}, colours};
        if (here + 1 < cellCount)
            cells[static_cast<std::size_t>(here + 1)] = {Kind::right, {}, colours};
        else
            ++seen.pairsInLastCell;
        advance(2);
        const cp932::Glyph& glyph = cp932::pairGlyph(first, second);
        out.append(glyph.utf8, glyph.length);
        if ((glyph.flags & cp932::glyphFlag::ambiguousWidth) == 0) return;
        ++seen.ambiguousPairs;
        if (width == AmbiguousWidth::narrow) out += ' ';
        if (width == AmbiguousWidth::unknown) out += move(row(), column());
    }

    void putSingle(char byte) {
        erase(here);
        cells[static_cast<std::size_t>(here)] = {Kind::one, {byte, 0}, colours};
        advance(1);
    }

    // A cell written over: the other half of a pair it was half of goes blank.
    void erase(int at) {
        Cell& cell = cells[static_cast<std::size_t>(at)];
        if (cell.kind == Kind::left && at + 1 < cellCount && cells[static_cast<std::size_t>(at + 1)].kind == Kind::right) {
            cells[static_cast<std::size_t>(at + 1)].kind = Kind::blank;
            ++seen.halvesBlanked;
        }
        if (cell.kind == Kind::right && at > 0 && cells[static_cast<std::size_t>(at - 1)].kind == Kind::left) {
            cells[static_cast<std::size_t>(at - 1)].kind = Kind::blank;
            ++seen.halvesBlanked;
        }
        cell.kind = Kind::blank;
    }

    // Row after row; past the end of the screen, on at the start of the last row.
    void advance(int cellsMoved) {
        here += cellsMoved;
        if (here >= cellCount) {
            ++seen.wrapsInLastRow;
            here = lastRowStart + (here - lastRowStart) % columns;
        }
    }

    void finishSequence(char final) {
        if ((final == 'l' || final == 'h') && parameters == ">5") {
            shown = final == 'l';
            out += shown ? "\x1b[?25h" : "\x1b[?25l";
            return;
        }
        out += "\x1b[";
        if (final == 'm' && isColourBar()) {
            ++seen.colourBars;
            out += "30;";
        }
        out += parameters + final;
        if (final == 'H' || final == 'f') {
            const auto [r, c] = moveNumbers();
            here = (std::clamp(r, 1, rows) - 1) * columns + std::clamp(c, 1, columns) - 1;
        } else if (final == 'J' && parameters == "2") {
            ++seen.screenClears;
            out += "\x1b[H";
            for (Cell& cell : cells) cell.kind = Kind::blank;
            here = 0;
        } else if (final == 'K' && (parameters.empty() || parameters == "0")) {
            for (int at = here; at < here - here % columns + columns; ++at) erase(at);
        } else if (final == 'm') {
            addColours();
        }
    }

    // A background 40-47 and no foreground 30-37 among the numbers.
    bool isColourBar() const {
        bool background = false;
        bool foreground = false;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = std::min(parameters.find(';', start), parameters.size());
            const std::string number = parameters.substr(start, end - start);
            if (number.size() == 2 && number[1] >= '0' && number[1] <= '7') {
                background = background || number[0] == '4';
                foreground = foreground || number[0] == '3';
            }
            if (end == parameters.size()) return background && !foreground;
            start = end + 1;
        }
    }

    // Row and column: the first two numbers, up to anything but their semicolon; 0 where missing.
    std::pair<int, int> moveNumbers() const {
        int numbers[2] = {0, 0};
        int at = 0;
        for (const char parameter : parameters) {
            if (parameter >= '0' && parameter <= '9') {
                if (at < 2) numbers[at] = std::min(numbers[at] * 10 + (parameter - '0'), 100000);
            } else if (parameter == ';' && at == 0) {
                at = 1;
            } else {
                at = 2;
            }
        }
        return {numbers[0], numbers[1]};
    }

    // The colour sequences since the last reset, 48 bytes of them at most,
    // the oldest dropped first; a sequence the same as the last adds nothing.
    // Each combination is remembered, 256 of them at most: a new one past
    // that is not taken up.
    void addColours() {
        if (parameters.empty() || parameters == "0") {
            colours = 0;
            return;
        }
        const std::string added = "\x1b[" + parameters + "m";
        std::string combined = combinations[colours];
        if (combined.ends_with(added)) return;
        combined += added;
        while (combined.size() > 48) combined.erase(0, combined.find('m') + 1);
        const auto known = std::find(combinations.begin(), combinations.end(), combined);
        if (known != combinations.end()) {
            colours = static_cast<std::size_t>(known - combinations.begin());
        } else if (combinations.size() < 256) {
            combinations.push_back(combined);
            colours = combinations.size() - 1;
        }
    }

    AmbiguousWidth width;
    Seen& seen;
    State state = State::text;
    std::uint8_t lead = 0;
    std::string parameters;
    std::string out;
    std::array<Cell, cellCount> cells{};
    int here = 0;
    bool shown = true;
    std::vector<std::string> combinations;
    std::size_t colours = 0;
};

std::string hex(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x ", static_cast<unsigned char>(byte));
        text += digits;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

const char* widthName(AmbiguousWidth width) {
    return width == AmbiguousWidth::narrow ? "narrow" : width == AmbiguousWidth::wide ? "wide" : "unknown";
}

// Every pair the table marks ambiguous: arrows, Greek, Cyrillic, box drawing.
std::vector<std::string> ambiguousPairs() {
    std::vector<std::string> pairs;
    for (unsigned first = 0x81; first <= 0xFC; ++first)
        for (unsigned second = 0x40; second <= 0xFC; ++second) {
            const auto lead = static_cast<std::uint8_t>(first);
            const auto trail = static_cast<std::uint8_t>(second);
            if (cp932::isLeadByte(lead) && cp932::isTrailByte(trail) &&
                (cp932::pairGlyph(lead, trail).flags & cp932::glyphFlag::ambiguousWidth) != 0)
                pairs.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
    return pairs;
}

// Random PC-98 output in pieces of the kinds the viewer writes and of
// kinds it never does, and random places to cut it into writes.
class StreamMaker {
public:
    explicit StreamMaker(std::uint32_t seed) : random(seed), ambiguous(ambiguousPairs()) {}

    // A stream as the pieces it was made of, so that a failing one can be
    // cut down to the pieces that matter.
    std::vector<std::string> stream() {
        std::vector<std::string> parts(static_cast<std::size_t>(between(1, 30)));
        for (std::string& part : parts) part = piece();
        return parts;
    }

    // The ends of the writes a stream of size bytes is cut into: sometimes
    // one, else a mix of short and long ones.
    std::vector<std::size_t> writeEnds(std::size_t size) {
        std::vector<std::size_t> ends;
        if (size == 0) return ends;
        if (below(8) == 0) return {size};
        for (std::size_t at = 0; at < size;) {
            const int kind = below(10);
            at += static_cast<std::size_t>(kind < 5 ? between(1, 3) : kind < 8 ? between(4, 20) : between(21, 200));
            ends.push_back(std::min(at, size));
        }
        return ends;
    }

private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    char byteBetween(int low, int high) { return static_cast<char>(between(low, high)); }
    template <typename Choice, std::size_t n> Choice oneOf(const Choice (&choices)[n]) {
        return choices[below(static_cast<int>(n))];
    }

    char leadByte() { return below(2) == 0 ? byteBetween(0x81, 0x9F) : byteBetween(0xE0, 0xFC); }
    char trailByte() {
        const char byte = byteBetween(0x40, 0xFB);
        return byte == '\x7f' ? '\xfc' : byte;
    }
    std::string pair() {
        if (below(3) == 0) {
            static const char* const named[] = {"\x81\xa9", "\x83\x9f", "\x84\x9f"};
            return below(2) == 0 ? std::string(oneOf(named)) : ambiguous[static_cast<std::size_t>(below(static_cast<int>(ambiguous.size())))];
        }
        return {leadByte(), trailByte()};
    }
    std::string move(int r, int c) {
        return "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + (below(6) == 0 ? "f" : "H");
    }

    std::string piece() {
        std::string part;
        switch (below(16)) {
        case 0:  // any byte but ESC and the controls
            for (int n = below(5) == 0 ? between(40, 300) : between(1, 40); n > 0; --n) {
                const char byte = byteBetween(0x20, 0xFE);
                part += byte == '\x7f' ? '\xff' : byte;
            }
            break;
        case 1:  // any byte at all
            for (int n = between(1, 12); n > 0; --n) part += byteBetween(0x00, 0xFF);
            break;
        case 2:
        case 3:  // pairs, now and then with ASCII between
            for (int n = between(1, 24); n > 0; --n) {
                part += pair();
                if (below(4) == 0) part += byteBetween(0x20, 0x7E);
            }
            break;
        case 4:  // half-width katakana
            for (int n = between(1, 20); n > 0; --n) part += byteBetween(0xA1, 0xDF);
            break;
        case 5: {  // a lead byte without its trail, or ending the piece
            static const char* const breakers[] = {"\r", "\n", "\x1b[m", "\x7f", "\xfd", "\xff", " ", "0", "?", "\x1b", ""};
            part += leadByte();
            part += oneOf(breakers);
            break;
        }
        case 6: {  // moves, to the last row and last cells above all
            static const char* const moves[] = {"\x1b[25;79H", "\x1b[25;80H", "\x1b[24;80H", "\x1b[25;1H", "\x1b[1;80H",
                                                "\x1b[H",      "\x1b[;5H",    "\x1b[7H",     "\x1b[0;0H", "\x1b[99;999H",
                                                "\x1b[1234567;12H", "\x1b[3;4;5H", "\x1b[6:9H", "\x1b[?5;5H", "\x1b[25;78H"};
            part = below(2) == 0 ? std::string(oneOf(moves)) : move(between(0, 27), between(0, 82));
            break;
        }
        case 7: {  // clears
            static const char* const clears[] = {"\x1b[2J", "\x1b[K", "\x1b[0K", "\x1b[1K", "\x1b[J", "\x1b[02J"};
            part = oneOf(clears);
            break;
        }
        case 8: {  // colours
            static const char* const colours[] = {"\x1b[46m", "\x1b[31m", "\x1b[m",    "\x1b[0m",   "\x1b[7m",
                                                  "\x1b[44;37m", "\x1b[33;44m", "\x1b[4;42m", "\x1b[1;45m", "\x1b[47m",
                                                  "\x1b[00m", "\x1b[41;48m"};
            part = oneOf(colours);
            break;
        }
        case 9: {  // the cursor shown and hidden, and near misses
            static const char* const cursor[] = {"\x1b[>5h", "\x1b[>5l", "\x1b[>5h", "\x1b[>5l", "\x1b[?25l", "\x1b[>5;1h", "\x1b[>5m"};
            part = oneOf(cursor);
            break;
        }
        case 10: {  // sequences about sixteen parameters long
            part = "\x1b[";
            for (int n = between(12, 24); n > 0; --n) part += below(3) == 0 ? ';' : byteBetween(0x20, 0x3F);
            part += below(4) == 0 ? byteBetween(0x20, 0x3F) : byteBetween(0x40, 0x7E);
            if (below(2) == 0) part += byteBetween(0x20, 0x7E);
            break;
        }
        case 11: {  // sequences broken off
            static const char* const starts[] = {"\x1b[", "\x1b[1;", "\x1b[>", "\x1b", "\x1b\x1b", "\x1b[\x1b["};
            part = oneOf(starts);
            part += below(2) == 0 ? byteBetween(0x00, 0x1F) : byteBetween(0x7F, 0xFF);
            break;
        }
        case 12: {  // other ESC pairs
            part = "\x1b";
            part += byteBetween(0x20, 0x7E);
            break;
        }
        case 13: {  // carriage returns, line feeds, backspaces and other controls
            static const std::string_view controls[] = {"\r", "\n", "\b", "\r\n", "\b\b", "\t", "\x07", {"\0", 1}, "\x7f"};
            for (int n = between(1, 4); n > 0; --n) part += oneOf(controls);
            break;
        }
        case 14:  // a run of ASCII as long as the rows of a dump
            for (int n = between(60, 400); n > 0; --n) part += byteBetween(0x20, 0x7E);
            break;
        default: {  // text at the end of a row or of the screen
            static const char* const ends[] = {"\x1b[25;80H", "\x1b[25;79H", "\x1b[24;80H", "\x1b[24;79H", "\x1b[25;65H"};
            part = oneOf(ends);
            for (int n = between(1, 6); n > 0; --n) part += below(2) == 0 ? pair() : std::string(1, byteBetween(0x20, 0xDF));
            break;
        }
        }
        return part;
    }

    std::mt19937 random;
    std::vector<std::string> ambiguous;
};

std::string joined(const std::vector<std::string>& parts) {
    std::string whole;
    for (const std::string& part : parts) whole += part;
    return whole;
}

// Where the translator, fed stream in writes that end at writeEnds, parts
// from the plain rules: nothing when it agrees. The terminal's bytes and
// the cursor are compared after each write, the cells, when asked, at the
// end. Every other write goes through the raw form into exactly the room
// it asks for.
std::optional<std::string> disagreement(std::string_view stream, const std::vector<std::size_t>& writeEnds,
                                        AmbiguousWidth width, bool withCells, Seen& seen) {
    Utf8ScreenTranslator translator(width);
    PlainTranslator plain(width, seen);
    std::size_t start = 0;
    for (std::size_t write = 0; write < writeEnds.size(); ++write) {
        const std::string_view bytes = stream.substr(start, writeEnds[write] - start);
        std::string terminal;
        if (write % 2 == 0) {
            translator.translate(bytes, terminal);
        } else {
            const auto room = std::make_unique<char[]>(Utf8ScreenTranslator::room(bytes.size()));
            terminal.assign(room.get(), translator.translate(bytes, room.get()));
        }
        for (const char byte : bytes) plain.read(static_cast<std::uint8_t>(byte));
        const std::string expected = plain.takeOutput();
        const auto where = [&] {
            return "write " + std::to_string(write) + " (bytes " + std::to_string(start) + "-" +
                   std::to_string(writeEnds[write]) + "): ";
        };
        if (terminal != expected) return where() + "terminal got [" + hex(terminal) + "], the rules give [" + hex(expected) + "]";
        if (translator.row() != plain.row() || translator.column() != plain.column())
            return where() + "cursor at " + std::to_string(translator.row()) + ";" + std::to_string(translator.column()) +
                   ", the rules give " + std::to_string(plain.row()) + ";" + std::to_string(plain.column());
        if (writeEnds[write] < stream.size()) {
            seen.charactersCutByWrites += plain.midCharacter();
            seen.sequencesCutByWrites += plain.midSequence();
        }
        start = writeEnds[write];
    }
    if (!withCells) return std::nullopt;
    const ScreenCells& cells = translator.screen();
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            const std::string_view bytes = cells.cellBytes(r, c);
            const std::string_view expected = plain.cellBytes(r, c);
            const auto cell = [&] { return "cell " + std::to_string(r) + ";" + std::to_string(c) + ": "; };
            if (bytes != expected)
                return cell() + "holds [" + hex(bytes) + "], the rules give [" + hex(expected) + "]";
            if (!expected.empty() && cells.cellColours(r, c) != plain.cellColours(r, c))
                return cell() + "colours [" + hex(cells.cellColours(r, c)) + "], the rules give [" +
                       hex(plain.cellColours(r, c)) + "]";
        }
    if (cells.cursorShown() != plain.cursorShown()) return std::string("the cursor's visibility differs");
    if (cells.repaint() != plain.repaint())
        return "repaint [" + hex(cells.repaint()) + "], the rules give [" + hex(plain.repaint()) + "]";
    return std::nullopt;
}

// A failing stream, the ends of its writes, and what went wrong.
struct Failure {
    std::string stream;
    std::vector<std::size_t> writeEnds;
    std::string what;
};

// The failure cut down as far as it still fails: first without whole
// pieces of the stream, then without ever shorter stretches of bytes, then
// with fewer writes. The writes end as before, less the bytes taken out.
Failure shortened(Failure failure, const std::vector<std::string>& parts, AmbiguousWidth width, bool withCells) {
    Seen ignored;
    auto without = [&](std::size_t from, std::size_t size) {
        Failure less{failure.stream.substr(0, from) + failure.stream.substr(from + size), {}, {}};
        for (const std::size_t end : failure.writeEnds) {
            const std::size_t moved = end <= from ? end : end <= from + size ? from : end - size;
            if (moved > 0 && (less.writeEnds.empty() || less.writeEnds.back() != moved)) less.writeEnds.push_back(moved);
        }
        const auto what = disagreement(less.stream, less.writeEnds, width, withCells, ignored);
        if (!what) return false;
        less.what = *what;
        failure = less;
        return true;
    };
    std::vector<std::size_t> sizes;
    for (const std::string& part : parts) sizes.push_back(part.size());
    for (std::size_t i = sizes.size(); i-- > 0;) {
        std::size_t from = 0;
        for (std::size_t j = 0; j < i; ++j) from += sizes[j];
        if (without(from, sizes[i])) sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (std::size_t size = failure.stream.size() / 2; size > 0; size /= 2)
        for (std::size_t from = 0; from + size <= failure.stream.size();)
            if (!without(from, size)) from += size;
    for (std::size_t i = 0; i + 1 < failure.writeEnds.size();) {
        std::vector<std::size_t> fewer = failure.writeEnds;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
        if (const auto what = disagreement(failure.stream, fewer, width, withCells, ignored))
            failure = {failure.stream, fewer, *what};
        else
            ++i;
    }
    return failure;
}

}  // namespace

TEST(TranslatorAgreement, readsRandomOutputAsThePlainRulesDo) {
    constexpr int streams = 20000;
    constexpr AmbiguousWidth widths[] = {AmbiguousWidth::narrow, AmbiguousWidth::wide, AmbiguousWidth::unknown};
    for (const std::string_view pair : {"\x81\xa9", "\x83\x9f", "\x84\x9f"}) {
        const cp932::Glyph& glyph = cp932::pairGlyph(static_cast<std::uint8_t>(pair[0]), static_cast<std::uint8_t>(pair[1]));
        ASSERT_NE(glyph.flags & cp932::glyphFlag::ambiguousWidth, 0) << hex(pair) << " is ambiguous";
    }

    StreamMaker maker(0x5200);
    Seen seen;
    int failures = 0;
    long bytesRead = 0;
    for (int n = 0; n < streams && failures < 3; ++n) {
        const std::vector<std::string> parts = maker.stream();
        const std::string stream = joined(parts);
        // The cells are the same whatever the width: they are compared for one of the three, in turn.
        for (int w = 0; w < 3; ++w) {
            const AmbiguousWidth width = widths[w];
            const bool withCells = n % 3 == w;
            const std::vector<std::size_t> writeEnds = maker.writeEnds(stream.size());
            bytesRead += static_cast<long>(stream.size());
            const auto what = disagreement(stream, writeEnds, width, withCells, seen);
            if (!what) continue;
            const Failure shortest = shortened({stream, writeEnds, *what}, parts, width, withCells);
            std::string ends;
            for (const std::size_t end : shortest.writeEnds) {
                if (!ends.empty()) ends += ", ";
                ends += std::to_string(end);
            }
            ADD_FAILURE() << "stream " << n << ", " << widthName(width) << " ambiguous width, cut down to ["
                          << hex(shortest.stream) << "] written in pieces ending at " << ends << "\n"
                          << shortest.what;
            ++failures;
            break;
        }
    }
    // The streams reach every corner the rules have.
    EXPECT_GT(bytesRead, 10'000'000);
    EXPECT_GT(seen.ambiguousPairs, 100'000);
    EXPECT_GT(seen.pairsInLastCell, 5'000);
    EXPECT_GT(seen.halvesBlanked, 100'000);
    EXPECT_GT(seen.wrapsInLastRow, 30'000);
    EXPECT_GT(seen.lonelyLeads, 50'000);
    EXPECT_GT(seen.longSequences, 10'000);
    EXPECT_GT(seen.brokenSequences, 10'000);
    EXPECT_GT(seen.colourBars, 5'000);
    EXPECT_GT(seen.screenClears, 3'000);
    EXPECT_GT(seen.charactersCutByWrites, 20'000);
    EXPECT_GT(seen.sequencesCutByWrites, 30'000);
}

#include "host/terminal/utf8_screen_translator.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "host/terminal/byte_block.h"
#include "host/text/cp932_table.h"
#include "view/byte_lanes.h"

namespace {

// SGR parameters that set a background colour (40-47) and no foreground
// colour: a PC-98 reverse bar, which gets dark text to stay readable on
// light and dark themes alike.
bool isColourBar(std::string_view parameters) {
    bool background = false;
    std::size_t start = 0;
    while (start <= parameters.size()) {
        std::size_t end = parameters.find(';', start);
        if (end == std::string_view::npos) end = parameters.size();
        const std::string_view number = parameters.substr(start, end - start);
        if (number.size() == 2 && number[1] >= '0' && number[1] <= '7') {
            if (number[0] == '4') background = true;
            if (number[0] == '3') return false;
        }
        start = end + 1;
    }
    return background;
}

// The bytes that end a stretch of text: C0 controls (ESC among them) and DEL.
inline ByteLanes controlLanes(ByteLanes bytes) { return (ByteLanes)(bytes < 0x20) | equalTo(bytes, 0x7F); }

inline bool isControl(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// What a byte that is no part of a pair draws as, when it is not ASCII:
// half-width katakana as itself, one cell on every terminal, and any other
// (a lead byte without its trail, or a byte that starts nothing) as a
// question mark.
constexpr std::array<std::uint32_t, 256> oneByteGlyphWords = [] {
    std::array<std::uint32_t, 256> words{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto value = static_cast<std::uint8_t>(byte);
        words[byte] = cp932::isHalfWidthKatakana(value) ? cp932::wordOfGlyph(cp932::katakanaGlyph(value))
                                                         : '?' | 1u << cp932::glyphWord::lengthShift;
    }
    return words;
}();

// The glyph word of the character at text: a pair when pair is 1, a byte
// alone when it is 0. Which it is is as random as the text, so both are
// looked up (a byte alone looks up the first pair, always at hand) and one
// is taken by a mask, not a branch.
std::uint32_t glyphAt(const std::uint8_t* text, std::uint32_t pair) {
    const std::uint32_t pairMask = 0 - pair;
    const std::uint32_t ofPair = cp932::pairGlyphWords[cp932::pairIndex(text[0], text[1]) & pairMask];
    return (ofPair & pairMask) | (oneByteGlyphWords[text[0]] & ~pairMask);
}

constexpr std::size_t cellCount = std::size_t{Utf8ScreenTranslator::rows} * Utf8ScreenTranslator::columns;

// The cell the cursor stands on once it has moved on to cell at (at most
// one past the last): past the end of the screen it goes on at the start
// of the last row.
std::size_t cellAfter(std::size_t at) { return at == cellCount ? cellCount - Utf8ScreenTranslator::columns : at; }

bool isDigit(std::uint8_t byte) { return static_cast<unsigned>(byte - '0') < 10; }

// Where ESC [ row ; column H ends, with one or two digits each, when p (an
// ESC) starts one; null for anything else, which is read the long way. The
// NULs after the output end any sequence cut by it, so a whole one lies
// before the end.
const std::uint8_t* cursorMoveEnd(const std::uint8_t* p, int& row, int& column) {
    if (p[1] != '[' || !isDigit(p[2])) return nullptr;
    const std::uint8_t* at = p + 3;
    row = p[2] - '0';
    if (isDigit(*at)) row = row * 10 + (*at++ - '0');
    if (*at != ';' || !isDigit(at[1])) return nullptr;
    column = at[1] - '0';
    at += 2;
    if (isDigit(*at)) column = column * 10 + (*at++ - '0');
    if (*at != 'H') return nullptr;
    return at + 1;
}

char* putNumber(char* w, int value) {
    if (value >= 10) *w++ = static_cast<char>('0' + value / 10 % 10);
    *w++ = static_cast<char>('0' + value % 10);
    return w;
}

char* putText(char* w, std::string_view text) {
    std::memcpy(w, text.data(), text.size());
    return w + text.size();
}

}  // namespace

void Utf8ScreenTranslator::translate(std::string_view pc98, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + room(pc98.size()));
    char* const end = translate(pc98, out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

char* Utf8ScreenTranslator::translate(std::string_view pc98, char* w) {
    staged.assign(pc98.data(), pc98.size());
    return translatePending(w);
}

char* Utf8ScreenTranslator::translatePending(char* w) {
    // The output is read with a block of NULs after it: a NUL ends any
    // stretch of text, so the text is read sixteen bytes at a time with no
    // other check for its end.
    const std::size_t size = staged.size();
    staged.append(byteBlock::size, '\0');
    const auto* p = reinterpret_cast<const std::uint8_t*>(staged.data());
    const auto* const end = p + size;
    while (p < end) {
        if (state == State::text) {
            p = readText(p, end, w);
            if (p == end) break;
            // Text stops only at a control byte that is no cursor move.
            const std::uint8_t byte = *p++;
            if (byte != 0x1B) {
                w = control(byte, w);
                continue;
            }
            // The rest of a sequence is read at once when it is there.
            state = State::escape;
            if (p < end) p = readEscape(p, end, w);
            continue;
        }
        const std::uint8_t byte = *p;
        switch (state) {
        case State::text:
            break;
        case State::lead:
            // A character cut by the end of the last write.
            state = State::text;
            if (cp932::isTrailByte(byte)) {
                ++p;
                cells.putPair(static_cast<char>(lead), static_cast<char>(byte));
                w = drawGlyph(cp932::pairGlyphWords[cp932::pairIndex(lead, byte)], w, cells.cursorCell());
            } else {
                // A lead byte without its trail; the byte after it starts afresh.
                cells.putSingle('?');
                *w++ = '?';
            }
            break;
        case State::escape:
            p = readEscape(p, end, w);
            break;
        case State::csi:
            p = readSequence(p, end, w);
            break;
        case State::csiPassing:
            if (byte >= 0x20 && byte <= 0x7E) {
                ++p;
                *w++ = static_cast<char>(byte);
                if (byte >= 0x40) state = State::text;
            } else {
                state = State::text;
            }
            break;
        }
    }
    staged.clear();
    return w;
}

const std::uint8_t* Utf8ScreenTranslator::readText(const std::uint8_t* p, const std::uint8_t* const end, char*& w) {
    // Stretches of printable ASCII whole, any other text sixteen bytes at a
    // time, and never past the screen's last cell in one go. ASCII goes to
    // the terminal and onto the cells as it is; in any other block the masks
    // of its bytes say where the katakana, the pairs and the bytes that
    // start nothing lie.
    // The output pointer lives in a register on the way: a char stored
    // through it could be the pointer itself, as far as the compiler knows.
    char* out = w;
    for (;;) {
        if (isControl(*p)) {
            // Between the stretches of a screen's text stand its cursor
            // moves, which go to the terminal as they came.
            int row;
            int column;
            const std::uint8_t* const after = *p == 0x1B ? cursorMoveEnd(p, row, column) : nullptr;
            if (after == nullptr) break;
            std::memcpy(out, p, 8);
            out += after - p;
            p = after;
            cells.moveTo(row < 1 ? 1 : row > rows ? rows : row, column < 1 ? 1 : column > columns ? columns : column);
            continue;
        }
        const std::size_t cellsLeft = cells.cellsLeft();
        const ByteLanes bytes = loadLanes(p);
        unsigned printable = laneBits(inRange(bytes, 0x20, 0x7E));
        if ((printable & 1) != 0) {
            // A stretch of printable ASCII, the most of any screen (the rows
            // of the dump), goes to the terminal and onto the cells as it
            // is, up to the first other byte, which the NULs after the
            // output guarantee, or the screen's last cell. Each block read
            // goes to the terminal whole: what follows the stretch in the
            // last one is written over next.
            std::size_t run = 0;
            ByteLanes block = bytes;
            while (printable == 0xFFFF) {
                storeLanes(reinterpret_cast<std::uint8_t*>(out + run), block);
                run += byteBlock::size;
                block = loadLanes(p + run);
                printable = laneBits(inRange(block, 0x20, 0x7E));
            }
            storeLanes(reinterpret_cast<std::uint8_t*>(out + run), block);
            run += static_cast<std::size_t>(std::countr_zero(~printable));
            if (run > cellsLeft) run = cellsLeft;
            cells.putAscii(p, run);
            out += run;
            p += run;
            continue;
        }
        // Any other block starts at a byte that is no ASCII and takes in as
        // much of the text after it as it can.
        const unsigned limit = cellsLeft < byteBlock::size ? static_cast<unsigned>(cellsLeft) : byteBlock::size;
        // The text ends at the first control byte, which the NULs after the
        // output guarantee.
        std::size_t count = static_cast<std::size_t>(std::countr_zero(laneBits(controlLanes(bytes)) | 1u << limit));
        const unsigned inBlock = (1u << count) - 1;
        const unsigned leads = laneBits(inRange(bytes, 0x81, 0x9F) | inRange(bytes, 0xE0, 0xFC));
        const ByteLanes next = loadLanes(p + 1);
        const unsigned trailsNext = laneBits(inRange(next, 0x40, 0xFC) & ~equalTo(next, 0x7F));
        const std::uint64_t canStart[1] = {leads & trailsNext & inBlock};
        std::uint64_t startBits[1];
        pairStarts(canStart, startBits);
        auto starts = static_cast<unsigned>(startBits[0]);
        const unsigned lastBit = 1u << (count - 1);
        if ((starts & lastBit) != 0) {
            // A pair across the block's end goes whole into the next block.
            --count;
            if (count == 0) {
                // Or across the screen's end, where it keeps its left half.
                cells.putPair(static_cast<char>(p[0]), static_cast<char>(p[1]));
                out = drawGlyph(cp932::pairGlyphWords[cp932::pairIndex(p[0], p[1])], out, cells.cursorCell());
                p += 2;
                continue;
            }
            starts &= ~lastBit;
        }
        const unsigned trails = starts << 1;
        const bool leadAtEnd = p + count == end && (leads & ~trails & 1u << (count - 1)) != 0;
        if (leadAtEnd) {
            // The output is cut inside a character: the next write finishes it.
            lead = p[--count];
            state = State::lead;
            if (count == 0) {
                p = end;
                break;
            }
        }
        const unsigned used = (1u << count) - 1;
        const unsigned others = used & ~printable & ~trails;
        const unsigned questioned = others & ~starts & ~laneBits(inRange(bytes, 0xA1, 0xDF));
        const std::size_t firstCell = cells.cursorCell();
        cells.putBlock(p, count, starts, lanesOfBits(questioned));

        // To the terminal: the ASCII between the others as it is, one store
        // a stretch, and a glyph for each of the others, picked without a
        // branch: a pair's, or the one of a byte alone.
        std::size_t at = 0;
        for (unsigned left = others; left != 0; left &= left - 1) {
            const auto other = static_cast<std::size_t>(std::countr_zero(left));
            storeLanes(reinterpret_cast<std::uint8_t*>(out), loadLanes(p + at));
            out += other - at;
            const std::uint32_t pair = starts >> other & 1;
            at = other + 1 + pair;
            out = drawGlyph(glyphAt(p + other, pair), out, firstCell + at);
        }
        storeLanes(reinterpret_cast<std::uint8_t*>(out), loadLanes(p + at));
        out += count - at;
        p += count;
        if (leadAtEnd) {
            p = end;
            break;
        }
    }
    w = out;
    return p;
}

const std::uint8_t* Utf8ScreenTranslator::readEscape(const std::uint8_t* p, const std::uint8_t* const end, char*& w) {
    const std::uint8_t byte = *p;
    state = State::text;
    if (byte == '[') {
        ++p;
        state = State::csi;
        sequenceLength = 0;
        if (p < end) p = readSequence(p, end, w);
    } else if (byte >= 0x20 && byte <= 0x7E) {
        ++p;
        *w++ = '\x1b';
        *w++ = static_cast<char>(byte);
    } else {
        *w++ = '\x1b';
    }
    return p;
}

const std::uint8_t* Utf8ScreenTranslator::readSequence(const std::uint8_t* p, const std::uint8_t* const end, char*& w) {
    // The parameters of a cursor move or a colour, gathered sixteen at a
    // time: they run on to the first byte outside 0x20-0x3F, which the NULs
    // after the output guarantee, and stop where the sequence is full.
    const ByteLanes bytes = loadLanes(p);
    const auto run = static_cast<std::size_t>(std::countr_zero(laneBits(~inRange(bytes, 0x20, 0x3F)) | 1u << 16));
    const std::size_t room = longestSequence - sequenceLength;
    const std::size_t taken = run < room ? run : room;
    storeLanes(reinterpret_cast<std::uint8_t*>(sequence + sequenceLength), bytes);
    sequenceLength += taken;
    p += taken;
    if (p == end) return p;
    const std::uint8_t byte = *p;
    if (byte >= 0x40 && byte <= 0x7E) {
        ++p;
        state = State::text;
        w = finishSequence(byte, w);
    } else if (byte >= 0x20 && byte <= 0x3F) {
        // Longer than anything the viewer sends: let it through untouched.
        ++p;
        w = putText(w, "\x1b[");
        w = putText(w, {sequence, sequenceLength});
        *w++ = static_cast<char>(byte);
        state = State::csiPassing;
    } else {
        // Cut short by a byte that belongs to no sequence: pass what came, then the byte.
        w = putText(w, "\x1b[");
        w = putText(w, {sequence, sequenceLength});
        state = State::text;
    }
    return p;
}

char* Utf8ScreenTranslator::fillAmbiguousWidth(char* w, std::size_t cellAfterIt) {
    const std::size_t cursorCell = cellAfter(cellAfterIt);
    switch (width) {
    case AmbiguousWidth::narrow:
        *w++ = ' ';
        break;
    case AmbiguousWidth::wide:
        break;
    case AmbiguousWidth::unknown:
        w = putText(w, "\x1b[");
        w = putNumber(w, static_cast<int>(cursorCell / columns) + 1);
        *w++ = ';';
        w = putNumber(w, static_cast<int>(cursorCell % columns) + 1);
        *w++ = 'H';
        break;
    }
    return w;
}

char* Utf8ScreenTranslator::finishSequence(std::uint8_t final, char* w) {
    const std::string_view parameters(sequence, sequenceLength);
    // ESC [, the parameters (one block at most, with a block of room after
    // them) and the final byte, as they came.
    const auto passParameters = [&] {
        storeLanes(reinterpret_cast<std::uint8_t*>(w), loadLanes(reinterpret_cast<const std::uint8_t*>(sequence)));
        w += sequenceLength;
        *w++ = static_cast<char>(final);
    };
    if (final == 'H' || final == 'f') {
        // Cursor moves are nearly all a screen holds. The first two numbers
        // of "row;column", up to anything else; a missing one is 0.
        w = putText(w, "\x1b[");
        passParameters();
        const char* at = sequence;
        const char* const stop = sequence + sequenceLength;
        int row = 0;
        int column = 0;
        for (; at < stop && *at >= '0' && *at <= '9'; ++at)
            if (row < 1000) row = row * 10 + (*at - '0');
        if (at < stop && *at == ';') {
            for (++at; at < stop && *at >= '0' && *at <= '9'; ++at)
                if (column < 1000) column = column * 10 + (*at - '0');
        }
        cells.moveTo(row < 1 ? 1 : row > rows ? rows : row, column < 1 ? 1 : column > columns ? columns : column);
        return w;
    }
    if ((final == 'l' || final == 'h') && parameters == ">5") {
        // PC-98 ESC[>5l shows the cursor and ESC[>5h hides it; xterm's DECTCEM is the other way round.
        cells.showCursor(final == 'l');
        return putText(w, final == 'l' ? "\x1b[?25h" : "\x1b[?25l");
    }
    w = putText(w, "\x1b[");
    if (final == 'm' && isColourBar(parameters)) w = putText(w, "30;");
    passParameters();
    if (final == 'J' && parameters == "2") {
        // The PC-98 homes the cursor when it clears the screen; xterm leaves it where it was.
        w = putText(w, "\x1b[H");
        cells.clearScreen();
    } else if (final == 'K' && (parameters.empty() || parameters == "0")) {
        cells.clearToEndOfLine();
    } else if (final == 'm') {
        cells.addColour(parameters);
    }
    return w;
}

char* Utf8ScreenTranslator::control(std::uint8_t byte, char* w) {
    *w++ = static_cast<char>(byte);
    if (byte == '\r') {
        cells.carriageReturn();
    } else if (byte == '\n') {
        cells.lineFeed();
    } else if (byte == '\b') {
        cells.backspace();
    }
    return w;
}

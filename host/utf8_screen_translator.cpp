#include "host/utf8_screen_translator.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "host/cp932_table.h"
#include "host/pc98_cursor_position.h"

namespace {

const cp932::Glyph questionMark = {{'?', 0, 0}, 1, '?', 0};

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

// Copies the run of printable ASCII (0x20-0x7E) that starts at p to w and
// returns its end, eight bytes at a time: each word is stored whole (the
// output has room for it) and w moves on over its printable start only. A
// word that reaches past the end is filled with 0x00, which ends any run.
// A lane's high bit is set for a byte that has its own high bit, lies below
// 0x20 or is 0x7F; a borrow can mark lanes above such a byte too, never
// before it, so the first mark is where the run ends.
const std::uint8_t* copyPrintableRun(const std::uint8_t* p, const std::uint8_t* end, char*& w) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    for (;;) {
        std::uint64_t word = 0;
        const auto available = static_cast<std::size_t>(end - p);
        if (available >= sizeof word) {
            std::memcpy(&word, p, sizeof word);
        } else {
            std::memcpy(&word, p, available);
        }
        std::memcpy(w, &word, sizeof word);
        // Lanes in memory order from the lowest bit up, where borrows run.
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const std::uint64_t notDelete = word ^ (ones * 0x7F);
        const std::uint64_t marks =
            (word | ((word - ones * 0x20) & ~word) | ((notDelete - ones) & ~notDelete)) & (ones * 0x80);
        const int run = marks == 0 ? 8 : std::countr_zero(marks) >> 3;
        p += run;
        w += run;
        if (run < 8) return p;
    }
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
    const auto* p = reinterpret_cast<const std::uint8_t*>(pc98.data());
    const auto* const end = p + pc98.size();
    while (p < end) {
        const std::uint8_t byte = *p;
        switch (state) {
        case State::text:
            if (byte >= 0x20 && byte < 0x7F) {
                // A run of ASCII goes out as it is.
                const auto* const run = p;
                p = copyPrintableRun(p, end, w);
                advance(static_cast<int>(p - run));
                break;
            }
            ++p;
            if (byte == 0x1B) {
                state = State::escape;
            } else if (byte < 0x20 || byte == 0x7F) {
                w = control(byte, w);
            } else if (cp932::isHalfWidthKatakana(byte)) {
                w = drawGlyph(cp932::katakanaGlyph(byte), 1, w);
            } else if (cp932::isLeadByte(byte)) {
                lead = byte;
                state = State::lead;
            } else {
                w = drawGlyph(questionMark, 1, w);
            }
            break;
        case State::lead:
            state = State::text;
            if (cp932::isTrailByte(byte)) {
                ++p;
                w = drawGlyph(cp932::pairGlyph(lead, byte), 2, w);
            } else {
                // A lead byte without its trail; the byte after it starts afresh.
                w = drawGlyph(questionMark, 1, w);
            }
            break;
        case State::escape:
            state = State::text;
            if (byte == '[') {
                ++p;
                state = State::csi;
                sequenceLength = 0;
            } else if (byte >= 0x20 && byte <= 0x7E) {
                ++p;
                *w++ = '\x1b';
                *w++ = static_cast<char>(byte);
            } else {
                *w++ = '\x1b';
            }
            break;
        case State::csi:
            if (byte >= 0x20 && byte <= 0x3F && sequenceLength < sizeof sequence) {
                // The parameters of a cursor move or a colour, gathered at once.
                do {
                    sequence[sequenceLength++] = static_cast<char>(*p++);
                } while (p < end && *p >= 0x20 && *p <= 0x3F && sequenceLength < sizeof sequence);
                break;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                ++p;
                state = State::text;
                w = finishSequence(byte, w);
            } else if (byte >= 0x20 && byte <= 0x3F) {
                ++p;
                if (sequenceLength < sizeof sequence) {
                    sequence[sequenceLength++] = static_cast<char>(byte);
                } else {
                    // Longer than anything the viewer sends: let it through untouched.
                    w = putText(w, "\x1b[");
                    w = putText(w, {sequence, sequenceLength});
                    *w++ = static_cast<char>(byte);
                    state = State::csiPassing;
                }
            } else {
                // Cut short by a byte that belongs to no sequence: pass what came, then the byte.
                w = putText(w, "\x1b[");
                w = putText(w, {sequence, sequenceLength});
                state = State::text;
            }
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
    return w;
}

void Utf8ScreenTranslator::advance(int width) {
    cursorColumn += width;
    while (cursorColumn > columns) {
        cursorColumn -= columns;
        if (cursorRow < rows) ++cursorRow;
    }
}

char* Utf8ScreenTranslator::drawGlyph(const cp932::Glyph& glyph, int pc98Width, char* w) {
    std::memcpy(w, glyph.utf8, sizeof glyph.utf8);
    w += glyph.length;
    advance(pc98Width);
    if ((glyph.flags & cp932::glyphFlag::ambiguousWidth) == 0) return w;
    switch (width) {
    case AmbiguousWidth::narrow:
        *w++ = ' ';
        break;
    case AmbiguousWidth::wide:
        break;
    case AmbiguousWidth::unknown:
        w = putText(w, "\x1b[");
        w = putNumber(w, cursorRow);
        *w++ = ';';
        w = putNumber(w, cursorColumn);
        *w++ = 'H';
        break;
    }
    return w;
}

char* Utf8ScreenTranslator::finishSequence(std::uint8_t final, char* w) {
    const std::string_view parameters(sequence, sequenceLength);
    if ((final == 'l' || final == 'h') && parameters == ">5") {
        // PC-98 ESC[>5l shows the cursor and ESC[>5h hides it; xterm's DECTCEM is the other way round.
        return putText(w, final == 'l' ? "\x1b[?25h" : "\x1b[?25l");
    }
    w = putText(w, "\x1b[");
    if (final == 'm' && isColourBar(parameters)) w = putText(w, "30;");
    w = putText(w, parameters);
    *w++ = static_cast<char>(final);
    if (final == 'H' || final == 'f') {
        int row = 0;
        int column = 0;
        readCursorPosition(parameters, row, column);
        cursorRow = row < 1 ? 1 : row > rows ? rows : row;
        cursorColumn = column < 1 ? 1 : column > columns ? columns : column;
    } else if (final == 'J' && parameters == "2") {
        // The PC-98 homes the cursor when it clears the screen; xterm leaves it where it was.
        w = putText(w, "\x1b[H");
        cursorRow = 1;
        cursorColumn = 1;
    }
    return w;
}

char* Utf8ScreenTranslator::control(std::uint8_t byte, char* w) {
    *w++ = static_cast<char>(byte);
    if (byte == '\r') {
        cursorColumn = 1;
    } else if (byte == '\n') {
        if (cursorRow < rows) ++cursorRow;
    } else if (byte == '\b') {
        if (cursorColumn > 1) --cursorColumn;
    }
    return w;
}

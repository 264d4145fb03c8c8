#include "host/utf8_screen_translator.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "host/byte_block.h"
#include "host/cp932_table.h"
#include "view/byte_lanes.h"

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

// What a byte starts when it comes as text.
enum class TextByte : std::uint8_t {
    printable,  // printable ASCII, 0x20-0x7E: it goes to the terminal as it is
    escape,
    control,    // the other bytes below 0x20, and 0x7F
    katakana,   // half-width katakana, one cell
    lead,       // the first byte of a double-byte character
    bad,        // no character: it shows as a question mark
};

constexpr std::array<TextByte, 256> textBytes = [] {
    std::array<TextByte, 256> kinds{};
    for (unsigned value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        TextByte kind = TextByte::bad;
        if (byte >= 0x20 && byte < 0x7F) kind = TextByte::printable;
        else if (byte == 0x1B) kind = TextByte::escape;
        else if (byte < 0x20 || byte == 0x7F) kind = TextByte::control;
        else if (cp932::isHalfWidthKatakana(byte)) kind = TextByte::katakana;
        else if (cp932::isLeadByte(byte)) kind = TextByte::lead;
        kinds[value] = kind;
    }
    return kinds;
}();

// Where a run of printable ASCII that starts at run ends: at the first
// byte outside 0x20-0x7E, which a NUL after the text guarantees.
const std::uint8_t* endOfPrintable(const std::uint8_t* run) {
    for (;; run += byteBlock::size) {
        const unsigned outside = laneBits(~inRange(loadLanes(run), 0x20, 0x7E));
        if (outside != 0) return run + std::countr_zero(outside);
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
    // Read from a copy that ends in a block of NULs: a NUL ends any run of
    // text, so the search for a run's end needs no other check, and a run
    // is read sixteen bytes at a time.
    staged.assign(pc98.data(), pc98.size());
    staged.append(byteBlock::size, '\0');
    const auto* p = reinterpret_cast<const std::uint8_t*>(staged.data());
    const auto* const end = p + pc98.size();
    while (p < end) {
        if (state == State::text) {
            const std::uint8_t byte = *p++;
            switch (textBytes[byte]) {
            case TextByte::printable: {
                // A run of ASCII goes out as it is, and onto the cells as it is.
                const auto* const run = p - 1;
                p = endOfPrintable(run);
                const auto length = static_cast<std::size_t>(p - run);
                byteBlock::copyOver(w, run, length);
                w += length;
                cells.putRun(reinterpret_cast<const char*>(run), length);
                continue;
            }
            case TextByte::control:
                w = control(byte, w);
                continue;
            case TextByte::katakana:
                cells.putSingle(static_cast<char>(byte));
                w = drawGlyph(cp932::katakanaGlyph(byte), w);
                continue;
            case TextByte::bad:
                cells.putSingle('?');
                w = drawGlyph(questionMark, w);
                continue;
            case TextByte::escape:
                state = State::escape;
                break;
            case TextByte::lead:
                lead = byte;
                state = State::lead;
                break;
            }
            // The rest of a sequence or a character is read at once when it is there.
            if (p == end) break;
        }
        const std::uint8_t byte = *p;
        switch (state) {
        case State::text:
            break;
        case State::lead:
            state = State::text;
            if (cp932::isTrailByte(byte)) {
                ++p;
                cells.putPair(static_cast<char>(lead), static_cast<char>(byte));
                w = drawGlyph(cp932::pairGlyph(lead, byte), w);
            } else {
                // A lead byte without its trail; the byte after it starts afresh.
                cells.putSingle('?');
                w = drawGlyph(questionMark, w);
            }
            break;
        case State::escape:
            state = State::text;
            if (byte == '[') {
                ++p;
                state = State::csi;
                sequenceLength = 0;
                moveNumbers[0] = 0;
                moveNumbers[1] = 0;
                moveNumberAt = 0;
                if (p < end) p = readSequence(p, end, w);
            } else if (byte >= 0x20 && byte <= 0x7E) {
                ++p;
                *w++ = '\x1b';
                *w++ = static_cast<char>(byte);
            } else {
                *w++ = '\x1b';
            }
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
    return w;
}

const std::uint8_t* Utf8ScreenTranslator::readSequence(const std::uint8_t* p, const std::uint8_t* const end, char*& w) {
    if (*p >= 0x20 && *p <= 0x3F && sequenceLength < sizeof sequence) {
        // The parameters of a cursor move or a colour, gathered at once,
        // and the numbers of a move read as they come: the first two of
        // "row;column", up to anything else. Kept in locals on the way: a
        // char stored may alias any member.
        std::size_t length = sequenceLength;
        int numbers[2] = {moveNumbers[0], moveNumbers[1]};
        int at = moveNumberAt;
        do {
            const auto parameter = static_cast<char>(*p++);
            sequence[length++] = parameter;
            if (parameter >= '0' && parameter <= '9') {
                if (at < 2 && numbers[at] < 1000) numbers[at] = numbers[at] * 10 + (parameter - '0');
            } else {
                at = parameter == ';' && at == 0 ? 1 : 2;
            }
        } while (p < end && *p >= 0x20 && *p <= 0x3F && length < sizeof sequence);
        sequenceLength = length;
        moveNumbers[0] = numbers[0];
        moveNumbers[1] = numbers[1];
        moveNumberAt = at;
        if (p == end) return p;
    }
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

char* Utf8ScreenTranslator::fillAmbiguousWidth(char* w) {
    switch (width) {
    case AmbiguousWidth::narrow:
        *w++ = ' ';
        break;
    case AmbiguousWidth::wide:
        break;
    case AmbiguousWidth::unknown:
        w = putText(w, "\x1b[");
        w = putNumber(w, cells.cursorRow());
        *w++ = ';';
        w = putNumber(w, cells.cursorColumn());
        *w++ = 'H';
        break;
    }
    return w;
}

char* Utf8ScreenTranslator::finishSequence(std::uint8_t final, char* w) {
    const std::string_view parameters(sequence, sequenceLength);
    if ((final == 'l' || final == 'h') && parameters == ">5") {
        // PC-98 ESC[>5l shows the cursor and ESC[>5h hides it; xterm's DECTCEM is the other way round.
        cells.showCursor(final == 'l');
        return putText(w, final == 'l' ? "\x1b[?25h" : "\x1b[?25l");
    }
    w = putText(w, "\x1b[");
    if (final == 'm' && isColourBar(parameters)) w = putText(w, "30;");
    byteBlock::copyOver(w, sequence, sequenceLength);
    w += sequenceLength;
    *w++ = static_cast<char>(final);
    switch (final) {
    case 'H':
    case 'f': {
        const int row = moveNumbers[0];
        const int column = moveNumbers[1];
        cells.moveTo(row < 1 ? 1 : row > rows ? rows : row, column < 1 ? 1 : column > columns ? columns : column);
        break;
    }
    case 'J':
        if (parameters == "2") {
            // The PC-98 homes the cursor when it clears the screen; xterm leaves it where it was.
            w = putText(w, "\x1b[H");
            cells.clearScreen();
        }
        break;
    case 'K':
        if (parameters.empty() || parameters == "0") cells.clearToEndOfLine();
        break;
    case 'm':
        cells.addColour(parameters);
        break;
    default:
        break;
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

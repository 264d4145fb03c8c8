#include "host/terminal/key_decoder.h"

#include "console/function_keys.h"
#include "host/text/cp932_table.h"
#include "host/terminal/key_definition_store.h"

namespace {

constexpr std::uint8_t escapeKey = 0x1B;

// The PC-98 code of an arrow by its final byte, 0 for anything else.
std::uint8_t arrowKey(std::uint8_t final) {
    switch (final) {
    case 'A': return 0x0B;
    case 'B': return 0x0A;
    case 'C': return 0x0C;
    case 'D': return 0x08;
    default: return 0;
    }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
    for (const char c : bytes) feed(static_cast<std::uint8_t>(c));
}

void KeyDecoder::feed(std::uint8_t byte) {
    switch (state) {
    case State::ground:
        ground(byte);
        break;
    case State::escape:
        escape(byte);
        break;
    case State::csi:
        csiByte(byte);
        break;
    case State::linuxFunction:
        state = State::ground;
        break;
    case State::ss3:
        ss3Byte(byte);
        break;
    case State::mouse:
        if (--mouseBytes == 0) state = State::ground;
        break;
    }
}

void KeyDecoder::ground(std::uint8_t byte) {
    if (byte >= 0x80 || utf8.partial()) {
        Utf8Reader::Step step = utf8.feed(byte);
        if (step == Utf8Reader::Step::restart && byte >= 0x80) step = utf8.feed(byte);
        if (step == Utf8Reader::Step::character) {
            pushCodePoint(utf8.codePoint());
            return;
        }
        // A character cut short by plain ASCII is dropped; the ASCII byte is a key of its own.
        if (step != Utf8Reader::Step::restart) return;
    }
    switch (byte) {
    case escapeKey:
        state = State::escape;
        break;
    case 0x7F:
    case 0x08:
        push(0x08);
        break;
    case 0x0D:
    case 0x0A:
        push(0x0D);
        break;
    default:
        push(byte);
        break;
    }
}

void KeyDecoder::escape(std::uint8_t byte) {
    if (byte == '[' || byte == 'O') {
        state = byte == '[' ? State::csi : State::ss3;
        parameterLength = 0;
        sequenceLength = 0;
        altered = false;
    } else {
        // Only a bracket or an O opens a sequence. ESC followed at once by
        // anything else (typed fast, pasted, merged on the way) is ESC and
        // then that key; a second ESC waits for what follows it in turn.
        push(escapeKey);
        state = State::ground;
        ground(byte);
    }
}

void KeyDecoder::csiByte(std::uint8_t byte) {
    if (sequenceLength == 0 && byte == '[') {
        state = State::linuxFunction;
        return;
    }
    if (sequenceLength == 0 && byte == 'M') {
        // X10 mouse report: button, column and row follow as raw bytes.
        state = State::mouse;
        mouseBytes = 3;
        return;
    }
    if (byte >= 0x30 && byte <= 0x3F) {
        if (parameterLength < sizeof parameters) parameters[parameterLength] = static_cast<char>(byte);
        ++parameterLength;
        ++sequenceLength;
        return;
    }
    if (byte == '$') {
        // rxvt ends its shifted editing keys with '$'.
        state = State::ground;
        return;
    }
    if (byte >= 0x20 && byte <= 0x2F) {
        ++sequenceLength;
        altered = true;
        return;
    }
    state = State::ground;
    if (byte >= 0x40 && byte <= 0x7E) {
        finishCsi(byte);
        return;
    }
    // A byte no sequence holds ends this one, which is dropped; the byte counts as typed.
    ground(byte);
}

void KeyDecoder::finishCsi(std::uint8_t final) {
    if (altered || parameterLength > sizeof parameters) return;
    const std::string_view given(parameters, parameterLength);
    if (given.empty()) {
        if (const std::uint8_t arrow = arrowKey(final)) push(arrow);
    } else if (final == '~' && given == "2") {
        pushDefinition(keySlot::ins);
    } else if (final == '~' && given == "3") {
        pushDefinition(keySlot::del);
    }
}

void KeyDecoder::ss3Byte(std::uint8_t byte) {
    if (byte >= 0x30 && byte <= 0x3F) {
        // Old xterms put a modifier here: ESC O 2 P.
        ++parameterLength;
        return;
    }
    state = State::ground;
    if (byte >= 0x40 && byte <= 0x7E) {
        if (altered || parameterLength != 0) return;
        if (const std::uint8_t arrow = arrowKey(byte)) push(arrow);
        return;
    }
    ground(byte);
}

void KeyDecoder::timeOut() {
    switch (state) {
    case State::ground:
        break;
    case State::escape:
        push(escapeKey);
        break;
    case State::csi:
    case State::linuxFunction:
    case State::ss3:
    case State::mouse:
        // What the terminal began and never finished names no key.
        break;
    }
    state = State::ground;
}

int KeyDecoder::waitMilliseconds() const {
    switch (state) {
    case State::ground:
        return -1;
    case State::escape:
        return escapeWaitMilliseconds;
    case State::csi:
    case State::linuxFunction:
    case State::ss3:
    case State::mouse:
        return sequenceWaitMilliseconds;
    }
    return -1;
}

int KeyDecoder::takeKey() {
    const int key = static_cast<std::uint8_t>(keys[next++]);
    if (next == keys.size()) {
        keys.clear();
        next = 0;
    }
    return key;
}

void KeyDecoder::pushDefinition(std::size_t slot) {
    // Definition bytes are keys as they stand; they are not decoded again.
    for (const char c : definitions.definition(slot)) push(static_cast<std::uint8_t>(c));
}

void KeyDecoder::pushCodePoint(char32_t codePoint) {
    const int bytes = cp932::fromCodePoint(codePoint);
    if (bytes < 0) return;
    if (bytes >= 0x100) push(static_cast<std::uint8_t>(bytes >> 8));
    push(static_cast<std::uint8_t>(bytes & 0xFF));
}

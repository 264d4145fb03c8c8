#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/text/sjis_utf8.h"

class KeyDefinitionStore;

// Bytes from a UTF-8 xterm-like terminal turned into PC-98 keys. Nothing
// here reads a terminal or a clock: bytes and time-outs go in, keys come
// out, so every path can be driven from a test.
//
//   arrows (ESC [ A, ESC O A ...)  up 0x0B, down 0x0A, right 0x0C, left 0x08
//   Backspace (0x7F or 0x08)       0x08
//   Enter (0x0D or 0x0A)           0x0D
//   Delete, Insert (ESC [3~, [2~)  the DEL and INS definitions of the store
//   ESC alone                      0x1B, once nothing follows in time
//   ESC and any byte but [ or O    0x1B, then that byte's key (ESC ESC: two ESCs)
//   any other ESC [ or ESC O sequence  nothing: read whole and dropped
//   UTF-8 text                     its CP932 bytes, one key each
class KeyDecoder {
public:
    // Wait after a lone ESC before taking it as the ESC key.
    static constexpr int escapeWaitMilliseconds = 50;
    // Wait for the rest of a sequence the terminal has begun.
    static constexpr int sequenceWaitMilliseconds = 250;

    explicit KeyDecoder(const KeyDefinitionStore& definitions) : definitions(definitions) {}

    void feed(std::uint8_t byte);
    void feed(std::string_view bytes);
    // Nothing arrived within waitMilliseconds().
    void timeOut();
    // How long to wait for another byte before calling timeOut(); -1 for ever.
    int waitMilliseconds() const;

    bool hasKey() const { return next < keys.size(); }
    // The oldest key not yet taken; only when hasKey().
    int takeKey();

private:
    enum class State {
        ground,
        escape,        // ESC
        csi,           // ESC [
        linuxFunction, // ESC [ [: one more byte, a Linux console F-key
        ss3,           // ESC O
        mouse,         // ESC [ M: three more bytes of an X10 mouse report
    };

    void ground(std::uint8_t byte);
    void escape(std::uint8_t byte);
    void csiByte(std::uint8_t byte);
    void ss3Byte(std::uint8_t byte);
    void finishCsi(std::uint8_t final);
    void push(std::uint8_t key) { keys.push_back(static_cast<char>(key)); }
    void pushDefinition(std::size_t slot);
    void pushCodePoint(char32_t codePoint);

    const KeyDefinitionStore& definitions;
    State state = State::ground;
    Utf8Reader utf8;
    // Parameter bytes of the sequence being read; only short ones name a key.
    char parameters[8] = {};
    std::size_t parameterLength = 0;
    std::size_t sequenceLength = 0;
    // Carrying intermediate bytes: read whole, never a key.
    bool altered = false;
    int mouseBytes = 0;
    std::string keys;
    std::size_t next = 0;
};

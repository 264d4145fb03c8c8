#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// CP932 text to UTF-8: double-byte pairs and half-width katakana become their
// characters, unassigned and user-defined pairs the geta mark, and every byte
// below 0x80 stays as it is, control codes included. A byte that starts no
// character (0x80, 0xA0, 0xFD-0xFF, a lead without its trail) becomes '?'.
void appendCp932AsUtf8(std::string_view text, std::string& out);
std::string cp932ToUtf8(std::string_view text);

// UTF-8 to CP932. Characters CP932 lacks and broken sequences are dropped.
std::string utf8ToCp932(std::string_view text);

// UTF-8 read one byte at a time, for input that arrives in pieces.
class Utf8Reader {
public:
    enum class Step {
        more,       // the character is not complete yet
        character,  // codePoint() holds a whole character
        invalid,    // the byte is not UTF-8 here; it is dropped
        restart,    // the character so far is dropped; feed the same byte again
    };

    Step feed(std::uint8_t byte);
    char32_t codePoint() const { return value; }
    bool partial() const { return remaining != 0; }
    void reset() { remaining = 0; }

private:
    char32_t value = 0;
    char32_t minimum = 0;
    int remaining = 0;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How the terminal draws East Asian Ambiguous characters (arrows, Greek,
// Cyrillic, box drawing), which the PC-98 always gives two columns.
enum class AmbiguousWidth {
    narrow,   // one column: each is followed by a blank
    wide,     // two columns, as on the PC-98
    unknown,  // no answer: each is followed by a move to where the next character belongs
};

// PC-98 console output (Shift-JIS text, PC-98 escape sequences) rewritten
// for a UTF-8 xterm-like terminal, keeping every character in the columns
// the PC-98 gives it. Output may arrive in any pieces: a sequence or a
// character cut at the end of one call is finished by the next.
class Utf8ScreenTranslator {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    explicit Utf8ScreenTranslator(AmbiguousWidth width = AmbiguousWidth::narrow) : width(width) {}

    void setAmbiguousWidth(AmbiguousWidth ambiguous) { width = ambiguous; }
    AmbiguousWidth ambiguousWidth() const { return width; }

    // Appends the terminal's form of pc98 to out.
    void translate(std::string_view pc98, std::string& out);

    // Where the PC-98 cursor stands, 1-based.
    int row() const { return cursorRow; }
    int column() const { return cursorColumn; }

private:
    enum class State { text, lead, escape, csi, csiPassing };

    void advance(int width);
    void drawGlyph(const char* utf8, std::size_t length, int pc98Width, bool ambiguous, std::string& out);
    void finishSequence(std::uint8_t final, std::string& out);
    void control(std::uint8_t byte, std::string& out);

    AmbiguousWidth width;
    State state = State::text;
    std::uint8_t lead = 0;
    // Parameter and intermediate bytes of the control sequence being read.
    char sequence[16] = {};
    std::size_t sequenceLength = 0;
    int cursorRow = 1;
    int cursorColumn = 1;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/text/cp932_table.h"
#include "host/terminal/screen_cells.h"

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
// character cut at the end of one call is finished by the next. Reading it
// once, it lays down on the screen's cells what it found, so that the
// screen can be drawn again whole.
class Utf8ScreenTranslator {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    explicit Utf8ScreenTranslator(AmbiguousWidth width = AmbiguousWidth::narrow) : width(width) {}

    void setAmbiguousWidth(AmbiguousWidth ambiguous) { width = ambiguous; }
    AmbiguousWidth ambiguousWidth() const { return width; }

    // Appends the terminal's form of pc98 to out.
    void translate(std::string_view pc98, std::string& out);

    // The same, written at out, which has room(pc98.size()) bytes; returns
    // the end of what was written. No check per character on the way.
    char* translate(std::string_view pc98, char* out);
    static constexpr std::size_t room(std::size_t bytes) { return bytes * growthPerByte + carriedRoom; }

    // Output collected to be read later in one pass, as a console collects
    // a screen between two flushes: appended to here, it is read where it
    // lies, with no copy first.
    std::string& pendingOutput() { return staged; }
    // Reads and empties pendingOutput(), writing at out, which has
    // room(pendingOutput().size()) bytes; returns the end of what was written.
    char* translatePending(char* out);

    // Where the PC-98 cursor stands, 1-based.
    int row() const { return cells.cursorRow(); }
    int column() const { return cells.cursorColumn(); }

    // The screen as the output read so far has left it.
    const ScreenCells& screen() const { return cells; }

private:
    // Nothing grows past six bytes per byte (an ambiguous pair and a cursor
    // move: eleven for two); a character or sequence begun in an earlier
    // call can finish with more, once; and text copied sixteen bytes at a
    // time may write up to sixteen past its end.
    static constexpr std::size_t growthPerByte = 6;
    static constexpr std::size_t carriedRoom = 40 + 16;

    enum class State { text, lead, escape, csi, csiPassing };

    // Each writes at w and returns the end of what it wrote. drawGlyph
    // draws a character already laid down on the cells, as its glyph word
    // (cp932::glyphWord), the cell after it being cellAfterIt (at most one
    // past the last); it writes four bytes whatever the length, the last
    // ones for what follows to write over. fillAmbiguousWidth makes up the
    // second column of an ambiguous one.
    char* drawGlyph(std::uint32_t word, char* w, std::size_t cellAfterIt) {
        std::memcpy(w, &word, sizeof word);
        w += word >> cp932::glyphWord::lengthShift & cp932::glyphWord::lengthMask;
        if ((word >> cp932::glyphWord::flagsShift & cp932::glyphFlag::ambiguousWidth) != 0)
            w = fillAmbiguousWidth(w, cellAfterIt);
        return w;
    }
    char* fillAmbiguousWidth(char* w, std::size_t cellAfterIt);
    // Reads on from p, which is before end, through text and the cursor
    // moves between its stretches, up to a control byte that starts
    // anything else, or end; returns where it stopped.
    const std::uint8_t* readText(const std::uint8_t* p, const std::uint8_t* end, char*& w);
    // Reads on after an ESC from p, which is before end; returns where it
    // stopped.
    const std::uint8_t* readEscape(const std::uint8_t* p, const std::uint8_t* end, char*& w);
    // Reads on in a control sequence from p, which is before end; returns
    // where it stopped: the sequence's end, or end.
    const std::uint8_t* readSequence(const std::uint8_t* p, const std::uint8_t* end, char*& w);
    char* finishSequence(std::uint8_t final, char* w);
    char* control(std::uint8_t byte, char* w);

    AmbiguousWidth width;
    State state = State::text;
    std::uint8_t lead = 0;
    // Parameter and intermediate bytes of the control sequence being read:
    // sixteen at most, gathered a block at a time into room for a block more.
    static constexpr std::size_t longestSequence = 16;
    char sequence[2 * longestSequence] = {};
    std::size_t sequenceLength = 0;
    ScreenCells cells;
    // The output being read, with a block of NULs after it while it is
    // read; kept for its room.
    std::string staged;
};

/*
 * Feeds PC-98 screen bytes to a Utf8ScreenTranslator and checks the UTF-8 terminal bytes that come
 * out, the cursor it tracks and the space its output needs. Some tests compare exact strings
 * through translated(), which starts a new translator on each call. The tests about cuts, cursor
 * and room drive a translator directly, because they look at what it carries between calls. Where
 * only the position counts, TerminalModel replays the output on a grid and the test reads its
 * cells. The width mode matters because a double-byte pair takes two PC-98 columns, while a
 * terminal may draw the same character in one.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/terminal/utf8_screen_translator.h"

namespace {

std::string translated(std::string_view pc98, AmbiguousWidth width = AmbiguousWidth::narrow) {
    Utf8ScreenTranslator translator(width);
    std::string out;
    translator.translate(pc98, out);
    return out;
}

// Just enough of an xterm to see where characters land: UTF-8 text, cursor
// moves, and a choice of how wide the ambiguous characters are drawn.
class TerminalModel {
public:
    explicit TerminalModel(bool ambiguousWide) : ambiguousWide(ambiguousWide) {
        // A space marks a column nothing was drawn on, which keeps it distinct from the empty
        // string put() leaves in the second column of a wide character.
        for (auto& row : cells) row.fill(" ");
    }

    void play(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                // Parameters run from after the bracket to the first byte in 0x40-0x7e, which is
                // the final byte. For "\x1b[24;1H" that gives the parameters "24;1" and the final
                // 'H'.
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
                sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
                continue;
            }
            const std::size_t length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
            put(std::string(bytes.substr(i, length)));
            i += length;
        }
    }

    // The character whose first column is column (1-based), "" for the second half of a wide one.
    const std::string& at(int row, int column) const { return cells[row - 1][column - 1]; }

private:
    void sequence(std::string_view parameters, char final) {
        // Only cursor moves affect the model. Colours and clears are swallowed here so that their
        // bytes are not drawn as text and do not shift the columns.
        if (final != 'H') return;
        const std::size_t semicolon = parameters.find(';');
        // No parameters means row 1, column 1, and a lone number is a row in column 1. With no
        // semicolon, find gives npos and substr(0, npos) takes the whole string as the row.
        row = parameters.empty() ? 1 : std::stoi(std::string(parameters.substr(0, semicolon)));
        column = semicolon == std::string_view::npos ? 1 : std::stoi(std::string(parameters.substr(semicolon + 1)));
    }

    void put(const std::string& character) {
        const auto lead = static_cast<unsigned char>(character[0]);
        // The arrows, Greek and box drawing of these tests are ambiguous; kana and kanji are wide.
        const bool ambiguous = character.size() == 2 || (character.size() == 3 && (lead == 0xe2));
        const int width = character.size() == 1 ? 1 : ambiguous ? (ambiguousWide ? 2 : 1) : 2;
        // Text past column 80 is dropped; the model does not wrap. A wide character in column 80
        // is stored without a second half, since there is no cell for it.
        if (column > 80) return;
        cells[row - 1][column - 1] = character;
        if (width == 2 && column < 80) cells[row - 1][column] = "";
        column += width;
    }

    bool ambiguousWide;
    std::array<std::array<std::string, 80>, 25> cells;
    int row = 1;
    int column = 1;
};

// The help row of the viewer in miniature: arrows, then text whose column must not move.
const std::string helpRow = "\x1b[24;1H\x81\xa9\x81\xaa\x81\xa8\x81\xab:MOVE \x83\xbf\x84\x9f|END";

}  // namespace

TEST(Utf8ScreenTranslator, rewritesThePc98Sequences) {
    struct Case {
        const char* name;
        std::string pc98, terminal;
    };
    // Bars gain an explicit foreground 30 in front of the background colour, while a plain text
    // colour passes unchanged. The clear gains a cursor move because ESC [2J alone leaves a
    // terminal's cursor where it was. "\x1b" "7" is split because the 7 would otherwise be read as
    // part of the hex escape.
    const Case cases[] = {
        {"show cursor", "\x1b[>5l", "\x1b[?25h"},
        {"hide cursor", "\x1b[>5h", "\x1b[?25l"},
        {"red bar", "\x1b[41m", "\x1b[30;41m"},
        {"yellow bar", "\x1b[43m", "\x1b[30;43m"},
        {"cyan bar", "\x1b[46m", "\x1b[30;46m"},
        {"red text", "\x1b[31m", "\x1b[31m"},
        {"normal", "\x1b[m", "\x1b[m"},
        {"cursor", "\x1b[12;34H", "\x1b[12;34H"},
        {"clear homes the cursor", "\x1b[2J", "\x1b[2J\x1b[H"},
        {"bell", "\x07", "\x07"},
        {"other sequences", "\x1b[K\x1b[5;7r\x1b" "7", "\x1b[K\x1b[5;7r\x1b" "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(translated(c.pc98), c.terminal) << c.name;
}

TEST(Utf8ScreenTranslator, drawsShiftJisTextAsUtf8) {
    struct Case {
        const char* name;
        std::string pc98, terminal;
    };
    // A pair with no character of its own uses up both bytes and gives one geta mark, which keeps
    // its two columns. A lead byte without a valid trail gives one "?" and the next byte is
    // handled on its own: after 0x81 the space is still printed and the ESC still opens its
    // sequence.
    const Case cases[] = {
        {"ascii", "Cyl 00 ~\\", "Cyl 00 ~\\"},
        {"half-width katakana", "\xb6\xc0\xb6\xc5", "ｶﾀｶﾅ"},
        {"kanji", "\x8a\xbf\x8e\x9a", "漢字"},
        {"user-defined pair", "\xf0\x40", "〓"},
        {"unassigned pair", "\x85\x40\xeb\x40", "〓〓"},
        {"byte that starts nothing", "\x80\xa0\xff", "???"},
        {"lead without trail", "\x81\x20", "? "},
        {"lead cut by a sequence", "\x81\x1b[m", "?\x1b[m"},
    };
    for (const Case& c : cases) EXPECT_EQ(translated(c.pc98), c.terminal) << c.name;
}

TEST(Utf8ScreenTranslator, givesTheSameOutputWhereverTheWritesAreCut) {
    const std::string frame = "\x1b[2J\x1b[>5h\x1b[1;1H\x1b[46mCyl\x81\xa9\x8a\xbf\xb1\x1b[m\x1b[31mX\x07\x1b[>5l" + helpRow +
                              "\x1b[3;4H\xf0\x40\x1b[43m \x1b[m";
    for (const AmbiguousWidth width : {AmbiguousWidth::narrow, AmbiguousWidth::wide, AmbiguousWidth::unknown}) {
        const std::string whole = translated(frame, width);
        // Runs from 1 to size - 1, so both halves hold something and every inner position is
        // tried, including the middle of a kanji and of an escape sequence. The second call
        // appends to the same string, so a byte lost, repeated or turned into "?" at the cut shows
        // up as a difference from the whole.
        for (std::size_t cut = 1; cut < frame.size(); ++cut) {
            Utf8ScreenTranslator translator(width);
            std::string out;
            translator.translate(std::string_view(frame).substr(0, cut), out);
            translator.translate(std::string_view(frame).substr(cut), out);
            ASSERT_EQ(out, whole) << "cut at " << cut;
        }
        // And one byte per write.
        Utf8ScreenTranslator translator(width);
        std::string out;
        for (const char c : frame) translator.translate(std::string_view(&c, 1), out);
        EXPECT_EQ(out, whole);
    }
}

TEST(Utf8ScreenTranslator, keepsTheColumnsOfTheHelpRowOnEveryTerminal) {
    struct Case {
        const char* name;
        AmbiguousWidth translation;
        bool terminalDrawsWide;
    };
    const Case cases[] = {
        {"narrow terminal, measured", AmbiguousWidth::narrow, false},
        {"wide terminal, measured", AmbiguousWidth::wide, true},
        {"narrow terminal, no answer", AmbiguousWidth::unknown, false},
        {"wide terminal, no answer", AmbiguousWidth::unknown, true},
    };
    for (const Case& c : cases) {
        TerminalModel terminal(c.terminalDrawsWide);
        // Unknown mode is played on both kinds of terminal, because its output has to work without
        // knowing which one it meets. Left uncorrected, the six ambiguous characters would each
        // lose a column on a narrow terminal and "E" would land in column 14 instead of 20.
        terminal.play(translated(helpRow, c.translation));
        // On the PC-98: four arrows in columns 1-8, ":MOVE " in 9-14, alpha, box line, then "|END".
        EXPECT_EQ(terminal.at(24, 1), "←") << c.name;
        EXPECT_EQ(terminal.at(24, 7), "↓") << c.name;
        EXPECT_EQ(terminal.at(24, 9), ":") << c.name;
        EXPECT_EQ(terminal.at(24, 15), "α") << c.name;
        EXPECT_EQ(terminal.at(24, 17), "─") << c.name;
        EXPECT_EQ(terminal.at(24, 19), "|") << c.name;
        EXPECT_EQ(terminal.at(24, 20), "E") << c.name;
    }
}

TEST(Utf8ScreenTranslator, padsOnlyTheAmbiguousCharacters) {
    // Kanji and the geta mark are two columns everywhere and need no help.
    EXPECT_EQ(translated("\x81\xa9\x8a\xbf\xf0\x40" "A", AmbiguousWidth::narrow), "← 漢〓A");
    EXPECT_EQ(translated("\x81\xa9\x8a\xbf\xf0\x40" "A", AmbiguousWidth::wide), "←漢〓A");
    // With the width unknown, a cursor move to the absolute PC-98 column replaces the padding: the
    // arrow starts in column 9 and takes two, so the next character is placed at 11 however wide
    // the arrow was drawn. The kanji is followed by no such move.
    EXPECT_EQ(translated("\x1b[5;9H\x81\xa9\x8a\xbf" "A", AmbiguousWidth::unknown), "\x1b[5;9H←\x1b[5;11H漢A");
}

TEST(Utf8ScreenTranslator, followsThePc98Cursor) {
    struct Case {
        const char* name;
        std::string pc98;
        int row, column;
    };
    // Columns count PC-98 cells, not bytes or UTF-8 characters. From 12, "AB", a kanji and a
    // half-width kana take 1 + 1 + 2 + 1, giving 17. From 79, the kanji fills 79 and 80, so "A"
    // goes to column 1 of row 4 and leaves the cursor at 2.
    const Case cases[] = {
        {"cursor move", "\x1b[7;12H", 7, 12},
        {"text after a move", "\x1b[7;12HAB\x8a\xbf\xb1", 7, 17},
        {"cursor move without numbers", "\x1b[9;9H\x1b[H", 1, 1},
        {"clear screen", "\x1b[9;9H\x1b[2J", 1, 1},
        {"row wraps after column 80", "\x1b[3;79H\x8a\xbf" "A", 4, 2},
        {"a cut character takes one column", "\x1b[3;5H\x81 ", 3, 7},
        {"colours move nothing", "\x1b[3;5H\x1b[46m\x1b[m", 3, 5},
    };
    for (const Case& c : cases) {
        Utf8ScreenTranslator translator;
        std::string out;
        translator.translate(c.pc98, out);
        EXPECT_EQ(translator.row(), c.row) << c.name;
        EXPECT_EQ(translator.column(), c.column) << c.name;
    }
}

TEST(Utf8ScreenTranslator, neverWritesPastTheRoomItAsksFor) {
    // The worst cases: ambiguous pairs followed by cursor moves, colour bars, clears,
    // and a long sequence begun in one call and finished by a single byte in the next.
    std::string arrows;
    for (int i = 0; i < 100; ++i) arrows += "\x81\xa9";
    const std::string pieces[] = {
        arrows, "\x81\xa9\x81\xaa\x83\xbf\x84\x9f",
        "\x1b[41m\x1b[2J\x1b[>5l", "\xb1\xb2\xdf", "\x1b[1;2;3;4;5;6;7;8", "H", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12", "m",
        "\x81", "\xa9", "\x1b", "[", "2", "J", "\x80\xff\x81 ",
    };
    for (const AmbiguousWidth width : {AmbiguousWidth::narrow, AmbiguousWidth::wide, AmbiguousWidth::unknown}) {
        // One translator takes all the pieces in turn, so the order of the list matters: "H" is a
        // single byte, yet it completes the long sequence before it. room() sees only the size of
        // the piece and must still leave space for what earlier calls left pending.
        Utf8ScreenTranslator translator(width);
        for (const std::string& piece : pieces) {
            const std::size_t room = Utf8ScreenTranslator::room(piece.size());
            std::string buffer(room + 64, '\xee');
            const char* const end = translator.translate(piece, buffer.data());
            ASSERT_LE(static_cast<std::size_t>(end - buffer.data()), room) << piece;
            // The returned end shows only how much was reported as written. The 64 marker bytes
            // behind the room also catch a write beyond it that the end pointer does not admit to.
            ASSERT_EQ(buffer.substr(room), std::string(64, '\xee')) << piece;
        }
    }
}

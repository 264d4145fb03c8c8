/*
 * Feeds PC-98 byte strings to a Utf8ScreenTranslator and checks the cell model it keeps beside the
 * terminal text, which these tests ignore. One test runs a table of short inputs, each on a fresh
 * translator, and compares chosen cells and the final cursor. The other sends one long output in
 * two pieces, cut at each inner byte, and expects the same repaint as from the uncut bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/screen_cells.h"
#include "host/terminal/utf8_screen_translator.h"

namespace {

// What the translator left on the cells after reading pc98.
ScreenCells cellsAfter(std::string_view pc98) {
    // The translator ends with this call, so its screen has to be handed back by value.
    Utf8ScreenTranslator translator;
    std::string terminal;
    translator.translate(pc98, terminal);
    return translator.screen();
}

// Positions count from 1, as in ESC[row;columnH. Cells that a case does not list go unchecked.
struct CellIs {
    int row, column;
    std::string bytes;  // "" for a blank cell or the right half of a pair
};

}  // namespace

TEST(ScreenCells, layDownWhatTheTranslatorReads) {
    struct Case {
        const char* name;
        // Literals are split where a hex digit follows a hex escape: \xbf directly followed by c
        // would be read as one longer escape.
        std::string pc98;
        std::vector<CellIs> cells;
        // Where the next character would go: ABCDE from row 3, column 78 fills columns 78 to 80,
        // then 1 and 2 of row 4, leaving the cursor at row 4, column 3.
        int cursorRow, cursorColumn;
    };
    // A blank and a right half both read as "", so the cases that leave no right half behind write
    // Z on that cell. If it still counted as a right half, Z would blank the cell to its left,
    // such as the b in column 5.
    const Case cases[] = {
        {"a run that crosses the right margin goes on at the start of the next row",
         "\x1b[3;78HABCDE", {{3, 77, ""}, {3, 78, "A"}, {3, 80, "C"}, {4, 1, "D"}, {4, 2, "E"}, {4, 3, ""}}, 4, 3},
        {"a run past the end of the screen goes on at the start of the last row",
         "\x1b[25;79HABCD", {{25, 79, "A"}, {25, 80, "B"}, {25, 1, "C"}, {25, 2, "D"}, {24, 1, ""}}, 25, 3},
        {"a cursor move in the middle of the text", "ABC\x1b[5;5HDEF",
         {{1, 1, "A"}, {1, 3, "C"}, {1, 4, ""}, {5, 4, ""}, {5, 5, "D"}, {5, 7, "F"}}, 5, 8},
        {"a pair split by a cursor move is no pair", "\x81\x1b[2;2H\x40",
         {{1, 1, "?"}, {1, 2, ""}, {2, 2, "@"}}, 2, 3},
        {"katakana and pairs between runs", "ab\xb1\x8a\xbf" "c\xdf",
         {{1, 1, "a"}, {1, 2, "b"}, {1, 3, "\xb1"}, {1, 4, "\x8a\xbf"}, {1, 5, ""}, {1, 6, "c"}, {1, 7, "\xdf"}}, 1, 8},
        {"a run begun on the right half of a pair blanks its left half", "\x88\x9f\x1b[1;2Hxy",
         {{1, 1, ""}, {1, 2, "x"}, {1, 3, "y"}}, 1, 4},
        {"a run ended on the left half of a pair leaves no right half behind",
         "\x1b[1;5H\x88\x9f\x1b[1;4Hab\x1b[1;6HZ", {{1, 4, "a"}, {1, 5, "b"}, {1, 6, "Z"}}, 1, 7},
        {"a pair over the right half of another blanks its left half", "\x88\x9f\x1b[1;2H\x8a\xbfq",
         {{1, 1, ""}, {1, 2, "\x8a\xbf"}, {1, 3, ""}, {1, 4, "q"}}, 1, 5},
        {"a pair over the left half of another leaves no right half behind",
         "\x1b[1;2H\x88\x9f\x1b[1;1H\x8a\xbf\x1b[1;3HZ", {{1, 1, "\x8a\xbf"}, {1, 2, ""}, {1, 3, "Z"}}, 1, 4},
        {"katakana over the right half of a pair", "\x88\x9f\x1b[1;2H\xb1", {{1, 1, ""}, {1, 2, "\xb1"}}, 1, 3},
        {"a pair in the last cell of the screen has no right half", "\x1b[25;80H\x88\x9f",
         {{25, 80, "\x88\x9f"}, {25, 1, ""}}, 25, 2},
        {"clearing to the end of the row from the right half of a pair", "\x1b[1;5H\x88\x9f" "A\x1b[1;6H\x1b[K",
         {{1, 5, ""}, {1, 6, ""}, {1, 7, ""}}, 1, 6},
        {"clearing to the end of the row stops at the row's end", "\x1b[1;3HABC\x1b[2;1HD\x1b[1;4H\x1b[0K",
         {{1, 3, "A"}, {1, 4, ""}, {1, 5, ""}, {2, 1, "D"}}, 1, 4},
        {"carriage return, line feed and backspace move the cursor", "\x1b[4;10HA\r\nB\bC",
         {{4, 10, "A"}, {5, 1, "C"}}, 5, 2},
        {"a move without a row or column", "\x1b[;5HA\x1b[7HB", {{1, 5, "A"}, {7, 1, "B"}}, 7, 2},
        {"a move past the edges stops at them", "\x1b[99;999HA\x1b[0;0HB", {{25, 80, "A"}, {1, 1, "B"}}, 1, 2},
        {"a move with more numbers takes the first two", "\x1b[3;4;5HA", {{3, 4, "A"}}, 3, 5},
        {"a move whose numbers are cut by another byte", "\x1b[6:9HA", {{6, 1, "A"}}, 6, 2},
        {"a very long number", "\x1b[1234567;12HA", {{25, 12, "A"}}, 25, 13},
        {"a sequence too long to read moves nothing", "\x1b[9;9H\x1b[1;1;1;1;1;1;1;1;1;1HA", {{9, 9, "A"}, {1, 1, ""}}, 9, 10},
    };
    for (const Case& c : cases) {
        const ScreenCells cells = cellsAfter(c.pc98);
        for (const CellIs& cell : c.cells)
            EXPECT_EQ(cells.cellBytes(cell.row, cell.column), cell.bytes)
                << c.name << ": row " << cell.row << ", column " << cell.column;
        EXPECT_EQ(cells.cursorRow(), c.cursorRow) << c.name;
        EXPECT_EQ(cells.cursorColumn(), c.cursorColumn) << c.name;
    }
}

TEST(ScreenCells, areTheSameWhereverTheWritesAreCut) {
    // Runs across the right margin and the end of the screen, pairs, katakana,
    // colours, moves and clears: every piece boundary falls somewhere inside one.
    const std::string output = "\x1b[2J\x1b[3;75H0123456789\x8a\xbf\xb1" "ab\x1b[46mbar\x1b[m\x1b[25;78HWXYZ\x88\x9f"
                               "\x1b[1;1H\x81\xa9\x81\x1b[K\x1b[12;40Hend\x80\x1b[>5h";
    const ScreenCells whole = cellsAfter(output);
    for (std::size_t cut = 1; cut < output.size(); ++cut) {
        // Both pieces must go to the same translator, which has to carry half an escape sequence
        // or a lone lead byte over to the second call.
        Utf8ScreenTranslator translator;
        std::string terminal;
        translator.translate(std::string_view(output).substr(0, cut), terminal);
        translator.translate(std::string_view(output).substr(cut), terminal);
        ASSERT_EQ(translator.screen().repaint(), whole.repaint()) << "cut at " << cut;
    }
    // Equal repaints could be equally wrong, so the uncut screen is checked by itself. From column
    // 75, 0 to 5 reach the margin and 6 to 9 take columns 1 to 4 of row 4.
    EXPECT_EQ(whole.cellBytes(3, 75), "0");
    EXPECT_EQ(whole.cellBytes(4, 4), "9");
    EXPECT_EQ(whole.cellBytes(4, 5), "\x8a\xbf");
    EXPECT_EQ(whole.cellColours(4, 10), "\x1b[46m");
    EXPECT_EQ(whole.cellBytes(25, 80), "Y");
    EXPECT_EQ(whole.cellBytes(25, 1), "Z");
    EXPECT_EQ(whole.cellBytes(25, 2), "\x88\x9f");
    EXPECT_FALSE(whole.cursorShown());
}

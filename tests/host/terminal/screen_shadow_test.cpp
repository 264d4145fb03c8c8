#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "doubles/viewer_rig.h"
#include "doubles/virtual_screen.h"
#include "doubles/screen_shadow.h"

namespace {

// Every cell, its colour, and the cursor of two PC-98 screens are the same.
void expectSameScreen(const VirtualScreen& drawn, const VirtualScreen& repainted) {
    for (int row = 1; row <= VirtualScreen::rows; ++row) {
        EXPECT_EQ(repainted.textAt(row, 1, VirtualScreen::columns), drawn.textAt(row, 1, VirtualScreen::columns))
            << "row " << row;
        for (int column = 1; column <= VirtualScreen::columns; ++column) {
            EXPECT_EQ(repainted.attributeAt(row, column), drawn.attributeAt(row, column))
                << "row " << row << ", column " << column;
        }
    }
    EXPECT_EQ(repainted.cursor().row, drawn.cursor().row);
    EXPECT_EQ(repainted.cursor().column, drawn.cursor().column);
    EXPECT_EQ(repainted.cursor().visible, drawn.cursor().visible);
}

// What the shadow repaints after bytes, on a screen that had garbage on it.
VirtualScreen repaintedOnGarbage(const ScreenShadow& shadow) {
    VirtualScreen screen;
    screen.feed("\x1b[45m\x1b[12;30Hgarbage left by a resize\x1b[>5l");
    screen.feed(shadow.repaint());
    return screen;
}

}  // namespace

TEST(ScreenShadow, repaintsEveryScreenOfASessionExactly) {
    // Through the frame, a dump, a deleted sector, a CRC error in red, an
    // address typed in, the modify-mode banner, the write-back prompt and a copy.
    ViewerRig rig("\r\r\r\r" "\x0a\x0a" "X" " 5\r1\r9\r" "M" "41\r" "\x1b" "N" "Y" "\x0a" "J" "N" "\x1b");
    rig.disk.sector(1, 0, 3).status = 0xB0;
    rig.disk.sector(1, 0, 2).deleted = true;
    int screens = 0;
    rig.console.onBeforeKey([&](std::size_t) {
        const std::string& output = rig.console.output();
        ScreenShadow shadow;
        shadow.record(output);
        VirtualScreen drawn;
        drawn.feed(output);
        SCOPED_TRACE("screen " + std::to_string(screens));
        expectSameScreen(drawn, repaintedOnGarbage(shadow));
        ++screens;
    });
    rig.run();
    EXPECT_GE(screens, 20);
}

TEST(ScreenShadow, followsOutputCutAnywhereAndIsUnchangedByItsOwnRepaint) {
    ViewerRig rig("\r\r\r\r" "\x0a" "M" "4142\r" "\x1b" "Y" "\x1b");
    rig.run();
    const std::string output = rig.console.output();
    ScreenShadow whole;
    whole.record(output);
    std::mt19937 random(7);
    ScreenShadow pieces;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t size = 1 + random() % 5;
        pieces.record(std::string_view(output).substr(at, size));
        at += size;
    }
    EXPECT_EQ(pieces.repaint(), whole.repaint());

    ScreenShadow again = whole;
    again.record(whole.repaint());
    EXPECT_EQ(again.repaint(), whole.repaint());
}

TEST(ScreenShadow, keepsCharactersColoursAndTheCursor) {
    ScreenShadow shadow;
    // A kanji pair, half-width katakana, a bar, a bad byte, and a lead byte without its trail.
    shadow.record("\x1b[2J\x1b[3;10H\x8a\xbf\xb1" "A\x1b[46m bar \x1b[m\x80\x81\x1b[>5h\x1b[5;7H");
    EXPECT_EQ(shadow.cellBytes(3, 10), "\x8a\xbf");
    EXPECT_EQ(shadow.cellBytes(3, 11), "");  // the right half of the kanji
    EXPECT_EQ(shadow.cellBytes(3, 12), "\xb1");
    EXPECT_EQ(shadow.cellBytes(3, 13), "A");
    EXPECT_EQ(shadow.cellBytes(3, 14), " ");
    EXPECT_EQ(shadow.cellColours(3, 14), "\x1b[46m");
    EXPECT_EQ(shadow.cellColours(3, 13), "");
    EXPECT_EQ(shadow.cellBytes(3, 19), "?");
    EXPECT_EQ(shadow.cellBytes(3, 20), "?");
    EXPECT_EQ(shadow.cellBytes(3, 21), "");
    EXPECT_EQ(shadow.cursorRow(), 5);
    EXPECT_EQ(shadow.cursorColumn(), 7);
    EXPECT_FALSE(shadow.cursorShown());

    // Writing over half of a kanji blanks the other half.
    shadow.record("\x1b[3;11Hx");
    EXPECT_EQ(shadow.cellBytes(3, 10), "");
    EXPECT_EQ(shadow.cellBytes(3, 11), "x");
    // A kanji in the last column has its right half on the next row.
    shadow.record("\x1b[6;80H\x88\x9f");
    EXPECT_EQ(shadow.cellBytes(6, 80), "\x88\x9f");
    EXPECT_EQ(shadow.cursorRow(), 7);
    EXPECT_EQ(shadow.cursorColumn(), 2);
    // Colours add up until they are reset, and a repeated one counts once.
    shadow.record("\x1b[31m\x1b[31m\x1b[46mC\x1b[0mD");
    EXPECT_EQ(shadow.cellColours(7, 2), "\x1b[31m\x1b[46m");
    EXPECT_EQ(shadow.cellColours(7, 3), "");
    // Clearing forgets everything and homes the cursor.
    shadow.record("\x1b[2J");
    EXPECT_EQ(shadow.cellBytes(3, 13), "");
    EXPECT_EQ(shadow.cursorRow(), 1);
    EXPECT_EQ(shadow.repaint(), "\x1b[m\x1b[2J\x1b[m\x1b[1;1H\x1b[>5h");
}

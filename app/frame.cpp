#include "app/frame.h"

#include "app/screen_texts.h"
#include "app/viewer.h"
#include "console/console.h"
#include "console/pc98_sequences.h"

void drawFrame(Viewer& viewer) {
    Console& console = viewer.console;
    moveCursor(console, 1, 1);
    reverseColour(console, colour::cyan);
    console.write(titleLeftText);
    console.write(titleNoticeText);
    console.write(titleRightText);
    // The colour stays in force down to the help row.
    moveCursor(console, 24, 1);
    console.write(helpRowText);
    normalAttributes(console);
}

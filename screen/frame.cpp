/*
 * Draws the two fixed rows of the screen and keeps the title notice at its full width.
 * setTitleNotice fills the state's array and drawFrame writes all of it, so a new notice shows at
 * the next drawFrame.
 */
#include "screen/frame.h"

#include "console/console.h"
#include "console/pc98_sequences.h"
#include "screen/screen_texts.h"
#include "screen/viewer_state.h"
#include "view/text_filter.h"

void drawFrame(Console& console, const ViewerState& state) {
    moveCursor(console, 1, 1);
    reverseColour(console, colour::cyan);
    console.write(titleLeftText);
    console.write({state.titleNotice.data(), state.titleNotice.size()});
    console.write(titleRightText);
    // The colour stays in force down to the help row.
    moveCursor(console, 24, 1);
    console.write(helpRowText);
    normalAttributes(console);
}

void setTitleNotice(ViewerState& state, std::string_view text) {
    state.titleNotice.fill(' ');
    std::size_t at = 0;
    while (at < text.size() && at < state.titleNotice.size()) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        const std::size_t width = isSjisLead(byte) ? 2 : 1;
        // With 26 columns filled, a two-byte character would end at 28 and is dropped, so column
        // 27 stays blank; a lead byte that ends the text is dropped too.
        if (at + width > state.titleNotice.size() || at + width > text.size()) break;
        for (std::size_t i = 0; i < width; ++i) state.titleNotice[at + i] = text[at + i];
        at += width;
    }
}

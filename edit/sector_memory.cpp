/*
 * Keeps a copy of one sector's n52View and writes it over another sector on request. storeSector
 * fills the memory; copySector puts it into n52View, lets writeBack ask and write, then offers to
 * empty the memory.
 */
#include "edit/sector_memory.h"

#include <algorithm>

#include "console/console.h"
#include "console/key_input.h"
#include "console/pc98_sequences.h"
#include "disk/write_back.h"
#include "edit/edit_session.h"
#include "edit/edit_texts.h"
#include "screen/frame.h"

void storeSector(EditSession& session) {
    session.state.memoryState = 1;
    session.state.copyRequested = 0;
    std::copy_n(session.views.n52View.begin(), 256, session.memory.memoryBuffer.begin());
}

int copySector(EditSession& session) {
    Console& console = session.console;
    ViewerState& state = session.state;

    writeInBar(console, colour::yellow, 24, 1, copyPromptText);

    const int answer = readKeyOrEscape(console);
    if (answer == 'Y' || answer == 'y') {
        // The copy must come first, because writeBack encodes n52View.
        std::copy_n(session.memory.memoryBuffer.begin(), 256, session.views.n52View.begin());
        if (writeBack(session) != 0) return 1;
        // An N at the write-back question also returns 0 and so ends the pending copy. Refusing
        // the copy itself leaves copyRequested set.
        state.copyRequested = 0;
    }

    writeInBar(console, colour::yellow, 24, 1, discardPromptText);
    bell(console);

    const int discard = readKeyOrEscape(console);
    // Any other key, ESC included, keeps the memory.
    if (discard == 'Y' || discard == 'y' || discard == key::enter) {
        session.memory.memoryBuffer.fill(0x00);
        state.memoryState = 0;
    }
    drawFrame(console, state);
    return 0;
}

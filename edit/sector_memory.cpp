#include "edit/sector_memory.h"

#include <algorithm>

#include "app/frame.h"
#include "app/viewer.h"
#include "console/console.h"
#include "console/key_input.h"
#include "console/pc98_sequences.h"
#include "disk/write_back.h"
#include "edit/edit_texts.h"

void storeSector(Viewer& viewer) {
    viewer.state.memoryState = 1;
    viewer.state.copyRequested = 0;
    std::copy_n(viewer.views.n52View.begin(), 256, viewer.memory.memoryBuffer.begin());
}

int copySector(Viewer& viewer) {
    Console& console = viewer.console;
    ViewerState& state = viewer.state;

    writeInBar(console, colour::yellow, 24, 1, copyPromptText);

    const int answer = readKeyOrEscape(console);
    if (answer == 'Y' || answer == 'y') {
        std::copy_n(viewer.memory.memoryBuffer.begin(), 256, viewer.views.n52View.begin());
        if (writeBack(viewer) != 0) return 1;
        state.copyRequested = 0;
    }

    writeInBar(console, colour::yellow, 24, 1, discardPromptText);
    bell(console);

    const int discard = readKeyOrEscape(console);
    if (discard == 'Y' || discard == 'y' || discard == key::enter) {
        viewer.memory.memoryBuffer.fill(0x00);
        state.memoryState = 0;
    }
    drawFrame(viewer);
    return 0;
}

/*
 * Runs the viewer as a loop of one command and one read-display cycle. commandKey leaves the
 * address and the requests in the state; readDisplayCycle reads that sector into the shared
 * buffer, builds the views from it, draws them and then serves the requests. A result other than 0
 * from either ends the loop.
 */
#include "app/main_loop.h"

#include "app/command_key.h"
#include "app/viewer.h"
#include "console/console.h"
#include "console/key_setup.h"
#include "console/pc98_sequences.h"
#include "disk/disk_error_report.h"
#include "disk/disk_request.h"
#include "edit/modify_mode.h"
#include "edit/sector_memory.h"
#include "screen/frame.h"
#include "screen/status_line.h"
#include "view/build_views.h"
#include "view/draw_dump.h"

namespace {

constexpr std::string_view messageAreaBlanks = "                                                     ";  // 53

}  // namespace

void applyCommandLine(ViewerState& state, const std::vector<std::string>& arguments) {
    // The vector is tested first because front() is undefined on an empty one.
    if (!arguments.empty() && !arguments.front().empty() &&
        (arguments.front()[0] == 'n' || arguments.front()[0] == 'N')) {
        state.printerSetup = 1;
    }
}

int readDisplayCycle(Viewer& viewer) {
    ViewerState& state = viewer.state;
    Console& console = viewer.console;

    state.requestCommand = readDataCommand;
    // Wiped before the read, so a message from an earlier cycle is gone when a new error is
    // reported; the 53 blanks cover columns 11 to 63.
    moveCursor(console, 21, 11);
    console.write(messageAreaBlanks);
    // A 128-byte sector fills only the first half; the rest shows as zero.
    viewer.views.sectorBuffer.fill(0);
    state.lastStatus = readSector(viewer.disk, requestWord(state), viewer.views.sectorBuffer.data(),
                                  state.cylinder, addressWord(state));
    if (!isGoodStatus(state.lastStatus)) {
        // A report that returns 0 lets the cycle go on and show whatever the buffer holds.
        if (reportDiskError(viewer) != 0) return 1;
        normalAttributes(console);
    }
    buildViews(viewer.views);
    drawDump(console, state.codeMode, viewer.views);
    statusLine(console, state);

    if (state.modifyRequested == 1) {
        if (modifyMode(viewer) != 0) return 1;
        state.modifyRequested = 0;
        statusLine(console, state);
    }
    if (state.copyRequested == 1) {
        if (copySector(viewer) != 0) return 1;
        statusLine(console, state);
    }
    return 0;
}

int runViewer(Viewer& viewer) {
    installViewerKeys(viewer.keys);
    clearScreen(viewer.console);
    drawFrame(viewer.console, viewer.state);
    for (;;) {
        // The command comes first, so ESC at the start ends the run without a read.
        if (commandKey(viewer) != 0) break;
        // A disk error that ends the program has put the user's keys back itself.
        if (readDisplayCycle(viewer) != 0) return 1;
    }
    restoreUserKeys(viewer.keys);
    viewer.console.flush();
    return 0;
}

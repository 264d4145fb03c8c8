/*
 * Turns a key press into a change of the viewer's state, and holds the rules that step the disk
 * address. Many keys only set a field and return 0; runViewer then runs readDisplayCycle, which
 * reads the new address and serves the modify and copy requests. Printing, storing and parameter
 * entry are done here, before that read.
 */
#include "app/command_key.h"

#include "app/parameter_entry.h"
#include "app/viewer.h"
#include "console/key_input.h"
#include "edit/sector_memory.h"
#include "screen/print_dump.h"

void nextCylinder(ViewerState& state) {
    state.cylinder = state.cylinder >= 76 ? 0 : state.cylinder + 1;
}

void previousCylinder(ViewerState& state) {
    state.cylinder = state.cylinder == 0 ? 76 : state.cylinder - 1;
}

void nextSector(ViewerState& state) {
    // Sector 26 becomes 27, which is reset to 1 and carries into the cylinder; from cylinder 76
    // the carry lands on 0.
    if (++state.sector > 26) {
        state.sector = 1;
        nextCylinder(state);
    }
}

// At the start of the disk the step wraps within cylinder 0, not to cylinder 76.
void previousSector(ViewerState& state) {
    if (state.sector <= 1) {
        state.sector = 26;
        if (state.cylinder > 0) --state.cylinder;
    } else {
        --state.sector;
    }
}

int commandKey(Viewer& viewer) {
    ViewerState& state = viewer.state;
    if (state.askParametersFirst == 1) return enterParameters(viewer);

    const int key = readKeyOrEscape(viewer.console);
    switch (key) {
    case key::esc: return 1;
    case 'P':
    case 'p':
        if (!printDump(state, viewer.views, viewer.printer)) viewer.printFailed = true;
        return 0;
    case 'X':
    case 'x': state.codeMode = state.codeMode >= 3 ? 0 : state.codeMode + 1; return 0;
    case 'Y':
    case 'y': storeSector(viewer); return 0;
    case 'J':
    case 'j': state.copyRequested = 1; return 0;
    case 'M':
    case 'm':
        // The sector is read and drawn again in this code before readDisplayCycle starts modify
        // mode.
        state.modifyRequested = 1;
        state.codeMode = codeN52Jis;
        return 0;
    case '1': state.head = 1; return 0;
    case '0': state.head = 0; return 0;
    case key::right: nextCylinder(state); return 0;
    case key::bs: previousCylinder(state); return 0;
    case key::down:
    case key::enter: nextSector(state); return 0;
    case key::up: previousSector(state); return 0;
    // The key that leads here is used up and does not become the first digit.
    default: return enterParameters(viewer);
    }
}

/*
 * Asks the operator how to save the edited sector, encodes n52View into sectorBuffer and sends
 * that buffer to the drive. Afterwards the views are built again and the dump is redrawn. The
 * state carries the command and status between these steps, so it must be set before a request is
 * packed.
 */
#include "disk/write_back.h"

#include "console/console.h"
#include "console/key_input.h"
#include "console/pc98_sequences.h"
#include "disk/disk_error_report.h"
#include "disk/disk_request.h"
#include "disk/disk_session.h"
#include "disk/disk_texts.h"
#include "screen/frame.h"
#include "view/build_views.h"
#include "view/code_tables.h"
#include "view/draw_dump.h"

namespace {

// Waits for one of N, n, Y, y, X, x; every other key is ignored. A keyboard
// that is gone answers N: nothing is written that the operator did not ask for.
int readAnswer(Console& console) {
    for (;;) {
        const int key = readKey(console);
        if (key == Console::endOfInput) return 'N';
        switch (key) {
        case 'N':
        case 'n': return 'N';
        case 'Y':
        case 'y': return 'Y';
        case 'X':
        case 'x': return 'X';
        default: break;
        }
    }
}

}  // namespace

int writeBack(DiskSession& session) {
    Console& console = session.console;
    ViewerState& state = session.state;
    SectorViews& views = session.views;

    writeInBar(console, colour::red, 22, 11, writeBackPromptText);

    const int answer = readAnswer(console);
    if (answer == 'N') {
        // N leaves sectorBuffer, lastStatus and the edits in n52View as they are.
        moveCursor(console, 22, 11);
        console.write(writeBackShortEraseText);
        drawFrame(console, state);
        return 0;
    }

    state.requestCommand = answer == 'Y' ? writeDataCommand : writeDeletedDataCommand;
    // The view byte is the table index, so the disk receives EBCDIK while n52View stays unchanged.
    for (std::size_t i = 0; i < 256; ++i) views.sectorBuffer[i] = jis8ToEbcdik[views.n52View[i]];
    // requestWord packs the command just stored: on drive 0, Y gives 0x5500 and X gives 0x5900.
    state.lastStatus = writeSector(session.disk, requestWord(state), views.sectorBuffer.data(), state.cylinder,
                                   addressWord(state));
    // After a CRC error the report returns 0 and the redraw below still runs.
    if (!isGoodStatus(state.lastStatus) && reportDiskError(session) != 0) return 1;
    // Later requests take their command from the state, so it must be a read again.
    state.requestCommand = readDataCommand;

    moveCursor(console, 22, 11);
    console.write(writeBackLongEraseText);
    drawFrame(console, state);
    buildViews(views);
    drawDump(console, state.codeMode, views);
    return 0;
}

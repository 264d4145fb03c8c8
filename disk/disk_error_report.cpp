/*
 * Shows a failed disk call in red and tells the caller how to go on. After a CRC error it reads
 * the sector again with the diagnostic command and returns 0. After any other error it shows the
 * drive question, gives the user's keys back, waits for a key and returns 1.
 */
#include "disk/disk_error_report.h"

#include <cstdio>

#include "console/console.h"
#include "console/key_input.h"
#include "console/key_setup.h"
#include "console/pc98_sequences.h"
#include "disk/disk_request.h"
#include "disk/disk_session.h"
#include "disk/disk_texts.h"
#include "screen/status_line.h"

int reportDiskError(DiskSession& session) {
    Console& console = session.console;
    ViewerState& state = session.state;
    bell(console);
    textColour(console, colour::red);
    statusLine(console, state);
    moveCursor(console, 21, 11);
    console.write(diskErrorMessage(state.lastStatus));

    // The BIOS result sits in the high byte: 0xA0 is an ID CRC error, 0xB0 a data CRC error.
    if (state.lastStatus == 0xA000 || state.lastStatus == 0xB000) {
        resetDrives(session.disk);
        state.requestCommand = readDiagnosticCommand;
        // The re-read's own result is dropped: the status line keeps the failing code.
        readSector(session.disk, requestWord(state), session.views.sectorBuffer.data(), state.cylinder,
                   addressWord(state));
        return 0;
    }

    showCursor(console);
    resetDrives(session.disk);
    moveCursor(console, 19, 11);
    char question[96];
    const int length = std::snprintf(question, sizeof question, driveQuestionFormat.data(), state.drive);
    // A negative length means formatting failed; an empty text is written then.
    console.write({question, static_cast<std::size_t>(length < 0 ? 0 : length)});
    moveCursor(console, 20, 11);
    console.write(pressAnyKeyText);
    moveCursor(console, 22, 11);
    normalAttributes(console);
    restoreUserKeys(session.keys);
    // Which key was pressed makes no difference.
    readKey(console);
    return 1;
}

#include "app/status_line.h"

#include <cstdio>

#include "app/screen_texts.h"
#include "app/viewer.h"
#include "console/console.h"
#include "console/pc98_sequences.h"

std::string formatStatusLine(const ViewerState& state) {
    const std::string_view code = codeNames[state.codeMode < codeNames.size() ? state.codeMode : 0];
    const std::string_view memory = memoryNames[state.memoryState < memoryNames.size() ? state.memoryState : 0];
    char line[128];
    const int length = std::snprintf(line, sizeof line,
                                     " FDno:%1d  Cilinder:%02d   Head:%1d   Sector:%02d  Status:%04X  Code:%6.*s  [%4.*s]",
                                     state.drive, state.cylinder, state.head, state.sector, state.lastStatus,
                                     static_cast<int>(code.size()), code.data(), static_cast<int>(memory.size()),
                                     memory.data());
    return std::string(line, static_cast<std::size_t>(length < 0 ? 0 : length));
}

void statusLine(Viewer& viewer) {
    moveCursor(viewer.console, 23, 1);
    viewer.console.write(formatStatusLine(viewer.state));
}

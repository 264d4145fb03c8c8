/*
 * Restores the terminal before printing the reason, so that the message does not go to the
 * program's screen.
 */
#include "host/terminal/screen_lost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/terminal/terminal_restore.h"

void screenLost(int error) {
    terminalRestore::restore();
    std::fprintf(stderr, "n52fd: the screen cannot be written: %s; the run ends here\n", std::strerror(error));
    std::exit(exitScreenLost);
}

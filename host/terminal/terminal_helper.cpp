// Runs the terminal console on whatever terminal it is started in, for tests
// that play the terminal from outside (a pty or a tmux pane):
//   row 1  four arrows in Shift-JIS, then "END": where E lands shows the columns kept
//   row 2  a cyan bar
//   row 3  "ready" and how the terminal drew the arrow (narrow, wide, unknown)
//   row 4  every key read so far, in hex
// It ends on the key 'q' or at end of input, giving the terminal back. With
// --linger it then waits for a signal, so the terminal can be looked at as
// the program left it.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>

#include "host/terminal/key_definition_store.h"
#include "host/terminal/terminal_console.h"

namespace {

const char* widthName(AmbiguousWidth width) {
    switch (width) {
    case AmbiguousWidth::narrow: return "narrow";
    case AmbiguousWidth::wide: return "wide";
    case AmbiguousWidth::unknown: return "unknown";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    const bool linger = argc > 1 && std::strcmp(argv[1], "--linger") == 0;
    KeyDefinitionStore keys;
    try {
        const auto console = TerminalConsole::open(keys);
        std::string screen = "\x1b[2J\x1b[>5h\x1b[1;1H\x81\xa9\x81\xaa\x81\xa8\x81\xab" "END"
                             "\x1b[2;1H\x1b[46mBAR\x1b[m\x1b[3;1Hready ";
        screen += widthName(console->ambiguousWidth());
        console->write(screen);
        std::string typed = "\x1b[4;1Hkeys:";
        for (;;) {
            console->write(typed);
            console->flush();
            const int key = console->readKey();
            if (key == Console::endOfInput || key == 'q') break;
            char hex[8];
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(key & 0xFF));
            typed = hex;
        }
        console->write("\x1b[5;1Hbye");
        console->restore();
        if (linger) pause();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "terminal_helper: %s\n", error.what());
        return 1;
    }
    return 0;
}

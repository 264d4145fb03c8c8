#pragma once

#include <string_view>
#include <termios.h>

// Giving the terminal back on every way out: a normal end, exit(), and the
// signals that end a program from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// and SIGABRT from a failed check). The signal handlers give the terminal
// back, then let the signal end the program as it would have.
namespace terminalRestore {

// Remembers the terminal: the mode saved from input before the program changed
// it, and the bytes (at most 63) that put the screen on output right again.
// Arranges the handlers on the first call. False while a terminal is held.
bool arm(int input, int output, const termios& saved, std::string_view farewell);

// Writes the farewell and puts the saved mode back, once; later calls do
// nothing. Safe inside a signal handler.
void restore();

// Whether a terminal is held and not yet given back.
bool armed();

}  // namespace terminalRestore

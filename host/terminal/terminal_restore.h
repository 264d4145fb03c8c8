#pragma once

#include <string_view>
#include <termios.h>

// Giving the terminal back on every way out, and lending it to the shell
// while the program is suspended:
// - a normal end, exit(), and every signal that ends a program (SIGTERM,
//   SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM, SIGABRT from a
//   failed check, SIGSEGV ...): the handler gives the terminal back, then
//   the signal ends the program as it would have;
// - SIGTSTP (the terminal's suspend character): the terminal is given back
//   and the program stops; SIGCONT takes the terminal again once the
//   program is in the foreground, and asks for the screen to be redrawn;
// - SIGWINCH: the terminal changed its size; the screen is to be redrawn.
// Everything the handlers do is safe inside a signal handler; redrawing is
// left to the program, which polls redrawNotice() and calls
// takeRedrawRequest().
namespace terminalRestore {

// Remembers the terminal: the mode saved from input before the program
// changed it and the bytes (at most 63) that put the screen on output right
// again; the mode the program runs the terminal in and the bytes (at most
// 63) that take the screen over. Arranges the handlers on the first call.
// False while a terminal is held.
bool arm(int input, int output, const termios& saved, std::string_view farewell, const termios& running,
         std::string_view welcome);

// Writes the farewell and puts the saved mode back, once; later calls do
// nothing. Safe inside a signal handler.
void restore();

// Whether a terminal is held and not yet given back for good.
bool armed();

// Whether the program has the terminal now: held and not lent to the shell.
bool inHand();

// A descriptor that turns readable when a redraw is asked for, to wait on
// beside the keyboard; -1 before the first arm().
int redrawNotice();

// Whether the screen has to be drawn again since the last call (a resize,
// or the terminal taken back after a suspend); empties redrawNotice() when
// it says yes.
bool takeRedrawRequest();

// Empties redrawNotice(): for a poll that found it readable, since a notice
// can come after the request it announces was taken.
void emptyRedrawNotice();

}  // namespace terminalRestore

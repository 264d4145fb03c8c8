/*
 * Gathers output until a flush and hands out input one byte at a time from a block read ahead.
 * readKey flushes first, so that a prompt is out before the wait for its answer, and the
 * destructor sends what is left.
 */
#include "host/terminal/stream_console.h"

#include <cerrno>
#include <poll.h>

#include "host/files/file_helpers.h"
#include "host/terminal/screen_lost.h"

StreamConsole::StreamConsole(int input, int output) : input(input), output(output) {}

StreamConsole::~StreamConsole() { flush(); }

void StreamConsole::write(std::string_view bytes) { buffer.append(bytes); }

void StreamConsole::flush() {
    if (buffer.empty()) return;
    // A screen that cannot be written ends the run: nothing goes on unseen.
    if (const int error = writeAll(output, buffer); error != 0) screenLost(error);
    buffer.clear();
}

int StreamConsole::readKey() {
    flush();
    while (nextKey == keyCount) {
        if (ended) return endOfInput;
        const ssize_t got = ::read(input, keys, sizeof keys);
        if (got > 0) {
            keyCount = static_cast<std::size_t>(got);
            nextKey = 0;
        } else if (got < 0 && errno == EAGAIN) {
            // A non-blocking input has nothing yet: poll waits without limit, where reading again
            // would spin.
            pollfd ready{input, POLLIN, 0};
            poll(&ready, 1, -1);
        } else if (got == 0 || errno != EINTR) {
            ended = true;
        }
    }
    return static_cast<unsigned char>(keys[nextKey++]);
}

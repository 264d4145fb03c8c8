#include "host/stream_console.h"

#include <cerrno>
#include <poll.h>

namespace {

// Everything out, through partial writes and interruptions; a stream that
// is gone takes nothing more.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else if (written == 0 || errno != EINTR) {
            return;
        }
    }
}

}  // namespace

StreamConsole::StreamConsole(int input, int output) : input(input), output(output) {}

StreamConsole::~StreamConsole() { flush(); }

void StreamConsole::write(std::string_view bytes) { buffer.append(bytes); }

void StreamConsole::flush() {
    if (buffer.empty()) return;
    writeAll(output, buffer);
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
            // A non-blocking input has nothing yet; wait without a time limit rather than spin.
            pollfd ready{input, POLLIN, 0};
            poll(&ready, 1, -1);
        } else if (got == 0 || errno != EINTR) {
            // The end is remembered, so later calls do not read again; an interrupted read is
            // simply retried.
            ended = true;
        }
    }
    return static_cast<unsigned char>(keys[nextKey++]);
}

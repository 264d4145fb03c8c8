// Plays an 80x25 UTF-8 terminal for one run of a program, as fast as the
// program takes keys: it answers the cursor position query the program sends
// at start, then types every byte of a key file and reads and drops all the
// program prints until the program has gone.
//
// usage: n52fd_pty_walk KEYS [--column=N] [--cpu=FILE] -- PROGRAM [ARGUMENT]...
//        n52fd_pty_walk --stand-in=BYTES
//
// KEYS is typed as it stands, only after the first ESC [ 6 n, when the
// program has put the terminal in raw mode. The answer puts the cursor in
// column N of row 1 (2 by default: the probe arrow was drawn one column
// wide). A program that never asks gets no keys. With --cpu, the processor
// time the program used (user and system, in seconds, its own and that of
// the children it waited for) is appended to FILE as one line; this
// driver's time is not in it. The exit status is the program's, or 128 +
// the signal that ended it.
//
// The second form is a program to run under the first: it makes the
// terminal traffic of a viewer without doing a viewer's work. It takes the
// terminal as n52fd does, asks where the cursor is, and then for every key
// writes BYTES bytes in one write; a key ends at any byte but ESC and "[",
// and ESC followed by RETURN ends the run. Timed against the real program,
// it tells what the terminal itself costs.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view positionQuery = "\x1b[6n";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "n52fd_pty_walk: %s: %s\n", what, std::strerror(errno));
    std::exit(125);
}

std::string readKeys(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path);
    std::string keys;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(path);
        if (got == 0) break;
        keys.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return keys;
}

// The program's side: a session of its own with the pty's slave as its
// controlling terminal on standard input and output. Standard error stays
// ours, so what the program reports there is not lost in the screen.
[[noreturn]] void startProgram(const char* slaveName, char** command) {
    if (setsid() < 0) fail("setsid");
    const int slave = ::open(slaveName, O_RDWR);
    if (slave < 0) fail(slaveName);
    if (ioctl(slave, TIOCSCTTY, 0) != 0) fail("TIOCSCTTY");
    if (dup2(slave, STDIN_FILENO) < 0 || dup2(slave, STDOUT_FILENO) < 0) fail("dup2");
    if (slave > STDOUT_FILENO) ::close(slave);
    execvp(command[0], command);
    fail(command[0]);
}

void writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail("write");
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

int standIn(std::size_t screenBytes) {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) fail("tcgetattr");
    termios raw = saved;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) fail("tcsetattr");
    writeAll(STDOUT_FILENO, positionQuery.data(), positionQuery.size());

    const std::string screen(screenBytes, ' ');
    bool answered = false;
    bool afterEscape = false;
    char keys[256];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, keys, sizeof keys);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char key = keys[i];
            // The answer to the query comes first and ends with "R".
            if (!answered) {
                answered = key == 'R';
                continue;
            }
            if (afterEscape && key == '\r') {
                tcsetattr(STDIN_FILENO, TCSANOW, &saved);
                return 0;
            }
            afterEscape = key == '\x1b';
            if (key != '\x1b' && key != '[') writeAll(STDOUT_FILENO, screen.data(), screen.size());
        }
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], "--stand-in=", 11) == 0) return standIn(std::strtoul(argv[1] + 11, nullptr, 10));
    int split = 1;
    while (split < argc && std::strcmp(argv[split], "--") != 0) ++split;
    if (split >= argc - 1 || split < 2) {
        std::fprintf(stderr, "usage: %s KEYS [--column=N] -- PROGRAM [ARGUMENT]...\n", argv[0]);
        return 125;
    }
    int column = 2;
    const char* cpuFile = nullptr;
    for (int i = 2; i < split; ++i) {
        if (std::strncmp(argv[i], "--column=", 9) == 0) {
            column = std::atoi(argv[i] + 9);
        } else if (std::strncmp(argv[i], "--cpu=", 6) == 0) {
            cpuFile = argv[i] + 6;
        } else {
            std::fprintf(stderr, "n52fd_pty_walk: unknown option %s\n", argv[i]);
            return 125;
        }
    }
    const std::string keys = readKeys(argv[1]);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) fail("posix_openpt");
    if (grantpt(master) != 0 || unlockpt(master) != 0) fail("grantpt");
    const char* slaveName = ptsname(master);
    if (slaveName == nullptr) fail("ptsname");
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (ioctl(master, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");

    const pid_t child = fork();
    if (child < 0) fail("fork");
    if (child == 0) startProgram(slaveName, argv + split + 1);

    if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) fail("O_NONBLOCK");
    char answer[32];
    const int answerLength = std::snprintf(answer, sizeof answer, "\x1b[1;%dR", column);
    std::string toType;
    std::size_t typed = 0;
    bool asked = false;
    // The last bytes read, so a query cut between two reads is still seen.
    std::string tail;
    std::vector<char> output(1 << 16);

    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (typed < toType.size()) ready.events |= POLLOUT;
        const int got = poll(&ready, 1, -1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("poll");

        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t count = ::read(master, output.data(), output.size());
            if (count > 0) {
                if (!asked) {
                    tail.append(output.data(), static_cast<std::size_t>(count));
                    if (tail.find(positionQuery) != std::string::npos) {
                        asked = true;
                        toType.assign(answer, static_cast<std::size_t>(answerLength));
                        toType += keys;
                        tail.clear();
                    } else if (tail.size() > positionQuery.size()) {
                        tail.erase(0, tail.size() - positionQuery.size());
                    }
                }
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                // EIO: the program and everything it started have let go of the terminal.
                break;
            }
        }
        if ((ready.revents & POLLOUT) != 0 && typed < toType.size()) {
            const ssize_t count = ::write(master, toType.data() + typed, toType.size() - typed);
            if (count > 0) {
                typed += static_cast<std::size_t>(count);
            } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                fail("write to the terminal");
            }
        }
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) fail("wait4");
    }
    if (cpuFile != nullptr) {
        std::FILE* out = std::fopen(cpuFile, "a");
        if (out == nullptr) fail(cpuFile);
        const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        std::fprintf(out, "%.6f\n", seconds);
        std::fclose(out);
    }
    // Only now: a master closed earlier would hang up a program that gave
    // the terminal away and still runs.
    ::close(master);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 125;
}

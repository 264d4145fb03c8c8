/*
 * Holds the state needed to give a terminal back and makes sure that happens once, whichever way
 * the program ends. arm() copies the mode and farewell into static storage and raises the holding
 * flag. From then on a direct call, the exit hook or a signal handler may reach restore(), and the
 * first to lower the flag does the work.
 */
#include "host/terminal_restore.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace terminalRestore {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the handlers need a lock-free flag");

// Plain storage only: a signal handler reads it.
std::atomic<bool> holding{false};
int modeFd = -1;
int screenFd = -1;
termios savedMode{};
char farewellBytes[64];
std::size_t farewellLength = 0;

constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT};

void onEndingSignal(int signal) {
    const int savedErrno = errno;
    restore();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // The default action has to be back before raise(), or the signal would run this handler again
    // instead of ending the program.
    sigaction(signal, &action, nullptr);
    // Blocked while this handler runs; delivered, with its default action, as it returns.
    raise(signal);
    errno = savedErrno;
}

void onExit() { restore(); }

void installHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(onExit);
    for (const int signal : endingSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        // With the other ending signals blocked, a second one cannot kill the program halfway
        // through restore(), when the flag is already down and nobody else would finish.
        for (const int other : endingSignals) sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

bool arm(int input, int output, const termios& saved, std::string_view farewell) {
    if (holding.load()) return false;
    modeFd = input;
    screenFd = output;
    savedMode = saved;
    farewellLength = farewell.size() < sizeof farewellBytes ? farewell.size() : sizeof farewellBytes - 1;
    std::memcpy(farewellBytes, farewell.data(), farewellLength);
    installHandlers();
    // Raised last: a signal that lands earlier in arm() finds nothing held and never uses
    // half-filled fields.
    holding.store(true);
    return true;
}

void restore() {
    if (!holding.exchange(false)) return;
    std::size_t done = 0;
    while (done < farewellLength) {
        const ssize_t written = ::write(screenFd, farewellBytes + done, farewellLength - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0 || errno != EINTR) {
            break;
        }
    }
    while (tcsetattr(modeFd, TCSANOW, &savedMode) != 0 && errno == EINTR) {
    }
}

bool armed() { return holding.load(); }

}  // namespace terminalRestore

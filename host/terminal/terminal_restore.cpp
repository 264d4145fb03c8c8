#include "host/terminal/terminal_restore.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace terminalRestore {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the handlers need a lock-free flag");

// Plain storage only: a signal handler reads it.
std::atomic<bool> holding{false};
// False while the terminal is lent to the shell during a suspend.
std::atomic<bool> lentBack{false};
std::atomic<bool> redrawWanted{false};
int modeFd = -1;
int screenFd = -1;
termios savedMode{};
termios runningMode{};
char farewellBytes[64];
std::size_t farewellLength = 0;
char welcomeBytes[64];
std::size_t welcomeLength = 0;
// The redraw notice: the handlers write a byte, the program reads them all.
int noticeFds[2] = {-1, -1};

// Every signal whose default action ends the program, and that can be caught.
constexpr int fixedEndingSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU, SIGXFSZ, SIGIO,   SIGSYS,    SIGTRAP, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// What each signal did before; a signal that ends the program is handed back to it.
struct sigaction previousActions[NSIG];

bool isEndingSignal(int signal) {
    for (const int fixed : fixedEndingSignals)
        if (fixed == signal) return true;
    return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

// A fault the processor raised comes back by itself when the handler returns.
bool isFault(int signal, const siginfo_t* info) {
    const bool faultSignal = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
    return faultSignal && info != nullptr && info->si_code > 0;
}

void writeBytes(const char* bytes, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t written = ::write(screenFd, bytes + done, length - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0 || errno != EINTR) {
            break;
        }
    }
}

void setMode(const termios& mode) {
    while (tcsetattr(modeFd, TCSANOW, &mode) != 0 && errno == EINTR) {
    }
}

void giveBack() {
    writeBytes(farewellBytes, farewellLength);
    setMode(savedMode);
}

void askForRedraw() {
    redrawWanted.store(true);
    if (noticeFds[1] >= 0) {
        const char byte = 'r';
        [[maybe_unused]] const ssize_t ignored = ::write(noticeFds[1], &byte, 1);
    }
}

// A program in the background that set the mode would be stopped for it;
// a terminal with no job control counts as the foreground.
bool inForeground() {
    const pid_t group = tcgetpgrp(modeFd);
    return group < 0 || group == getpgrp();
}

// Also after a SIGSTOP, which gave nothing back: the shell may have changed
// the mode and drawn on the screen meanwhile.
void takeAgain() {
    if (!holding.load() || !inForeground()) return;
    setMode(runningMode);
    writeBytes(welcomeBytes, welcomeLength);
    lentBack.store(false);
    askForRedraw();
}

void onEndingSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    restore();
    if (signal > 0 && signal < NSIG) sigaction(signal, &previousActions[signal], nullptr);
    // Blocked while this handler runs; delivered, with the action it had before, as it returns.
    if (!isFault(signal, info)) raise(signal);
    errno = savedErrno;
}

void onSuspend(int) {
    const int savedErrno = errno;
    if (holding.load() && !lentBack.exchange(true)) giveBack();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t suspend;
    sigemptyset(&suspend);
    sigaddset(&suspend, SIGTSTP);
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &suspend, &before);
    // Stops here. A process group without a shell to continue it is not
    // stopped, and goes on at once.
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    // SIGCONT has taken the terminal already, unless nothing stopped.
    if (lentBack.load()) takeAgain();
    errno = savedErrno;
}

void onContinue(int) {
    const int savedErrno = errno;
    takeAgain();
    errno = savedErrno;
}

void onResize(int) {
    const int savedErrno = errno;
    askForRedraw();
    errno = savedErrno;
}

void installEndingHandler(int signal, const sigset_t& mask) {
    if (signal <= 0 || signal >= NSIG) return;
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
    previousActions[signal] = previous;
    struct sigaction action {};
    action.sa_sigaction = onEndingSignal;
    // On the alternate signal stack where there is one: a stack overflow ends up here too.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    action.sa_mask = mask;
    sigaction(signal, &action, nullptr);
}

void installJobHandler(int signal, void (*handler)(int), bool keepIgnored) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    if (keepIgnored && !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    // Interrupted system calls go on; the key wait watches the redraw notice.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void onExit() { restore(); }

void installHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (pipe2(noticeFds, O_CLOEXEC | O_NONBLOCK) != 0) noticeFds[0] = noticeFds[1] = -1;
    std::atexit(onExit);
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (isEndingSignal(signal)) sigaddset(&mask, signal);
    for (int signal = 1; signal < NSIG; ++signal)
        if (isEndingSignal(signal)) installEndingHandler(signal, mask);
    installJobHandler(SIGTSTP, onSuspend, true);
    installJobHandler(SIGCONT, onContinue, false);
    installJobHandler(SIGWINCH, onResize, false);
}

}  // namespace

bool arm(int input, int output, const termios& saved, std::string_view farewell, const termios& running,
         std::string_view welcome) {
    if (holding.load()) return false;
    modeFd = input;
    screenFd = output;
    savedMode = saved;
    runningMode = running;
    farewellLength = farewell.size() < sizeof farewellBytes ? farewell.size() : sizeof farewellBytes - 1;
    std::memcpy(farewellBytes, farewell.data(), farewellLength);
    welcomeLength = welcome.size() < sizeof welcomeBytes ? welcome.size() : sizeof welcomeBytes - 1;
    std::memcpy(welcomeBytes, welcome.data(), welcomeLength);
    installHandlers();
    lentBack.store(false);
    redrawWanted.store(false);
    holding.store(true);
    return true;
}

void restore() {
    if (!holding.exchange(false)) return;
    // Lent to the shell, it has been given back already.
    if (!lentBack.exchange(false)) giveBack();
}

bool armed() { return holding.load(); }

bool inHand() { return holding.load() && !lentBack.load(); }

int redrawNotice() { return noticeFds[0]; }

void emptyRedrawNotice() {
    if (noticeFds[0] < 0) return;
    char bytes[64];
    while (::read(noticeFds[0], bytes, sizeof bytes) > 0) {
    }
}

bool takeRedrawRequest() {
    // The flag is set before the notice is written, so with the flag clear
    // there is nothing to empty but a notice whose flag went earlier, which
    // the caller's poll finds. Asked between two keys, this costs no call
    // into the kernel.
    if (!redrawWanted.load()) return false;
    emptyRedrawNotice();
    return redrawWanted.exchange(false);
}

}  // namespace terminalRestore

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "host/terminal/key_definition_store.h"
#include "host/terminal/screen_lost.h"
#include "host/terminal/terminal_console.h"
#include "host/terminal/terminal_restore.h"

#ifndef N52FD_TERMINAL_HELPER
#error "the terminal tests need the terminal_helper program (host/terminal.cmake)"
#endif

namespace {

using namespace std::chrono_literals;

const std::string farewell(TerminalConsole::farewell);

bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] && a.c_cc[VINTR] == b.c_cc[VINTR];
}

// A pseudo-terminal played from this side: the slave end stays open here
// too, so its mode can be read before, during and after the helper runs.
class Pty {
public:
    explicit Pty(unsigned short columns = 80, unsigned short rows = 25) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    ~Pty() {
        closeMaster();
        if (slave >= 0) close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void closeMaster() {
        if (master >= 0) close(master);
        master = -1;
    }

    termios mode() const {
        termios now{};
        EXPECT_EQ(tcgetattr(slave, &now), 0);
        return now;
    }

    void type(std::string_view bytes) const {
        EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads what the program writes until needle appears after position from,
    // answering the first cursor position query with report.
    bool readUntil(const std::string& needle, std::chrono::milliseconds limit = 5s, std::size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (output.find(needle, from) == std::string::npos) {
            if (!queried && output.find("\x1b[6n") != std::string::npos) {
                queried = true;
                if (!report.empty()) type(report);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char bytes[4096];
            const ssize_t got = read(master, bytes, sizeof bytes);
            if (got <= 0) return output.find(needle, from) != std::string::npos;
            output.append(bytes, static_cast<std::size_t>(got));
        }
        return true;
    }

    int master = -1;
    int slave = -1;
    std::string report;  // the answer to ESC[6n; empty: no answer
    bool queried = false;
    std::string output;
};

enum class Session {
    none,        // the pty is no controlling terminal
    controlling, // the pty is the helper's controlling terminal, as in a login session
    job,         // the helper is a foreground job under a shell-like parent, which can stop it
};

// The helper program with the pty as its terminal.
class HelperRun {
public:
    explicit HelperRun(Pty& pty, Session session = Session::controlling) {
        child = fork();
        if (child != 0) return;
        setsid();
        if (session != Session::none) ioctl(pty.slave, TIOCSCTTY, 0);
        if (session == Session::job) {
            // The parent stays in the session, so the job's process group is
            // not orphaned and SIGTSTP stops it, as under a shell.
            const pid_t job = fork();
            if (job != 0) {
                int status = 0;
                while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
                }
                if (WIFSIGNALED(status)) {
                    signal(WTERMSIG(status), SIG_DFL);
                    const rlimit noCore{0, 0};
                    setrlimit(RLIMIT_CORE, &noCore);
                    raise(WTERMSIG(status));
                }
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
            }
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(pty.slave, getpid());
            signal(SIGTTOU, SIG_DFL);
        }
        dup2(pty.slave, 0);
        dup2(pty.slave, 1);
        dup2(pty.slave, 2);
        // SIGQUIT must not leave a core file behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        execl(N52FD_TERMINAL_HELPER, N52FD_TERMINAL_HELPER, static_cast<char*>(nullptr));
        _exit(127);
    }
    ~HelperRun() {
        if (child > 0 && !waited) {
            kill(child, SIGKILL);
            wait();
        }
    }
    HelperRun(const HelperRun&) = delete;
    HelperRun& operator=(const HelperRun&) = delete;

    // The wait status, or -1 when the helper is still running after the limit.
    int wait(std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) {
                waited = true;
                return status;
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(5ms);
        }
    }

    pid_t child = -1;

private:
    int status = 0;
    bool waited = false;
};

}  // namespace

TEST(TerminalConsole, refusesWhatIsNotATerminal) {
    const KeyDefinitionStore keys;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    Pty pty;
    struct Case {
        int input, output;
        std::string message;
    };
    const Case cases[] = {
        {pipeFds[0], pty.slave, "standard input is not a terminal"},
        {pty.slave, pipeFds[1], "standard output is not a terminal"},
    };
    for (const Case& c : cases) {
        try {
            TerminalConsole::open(keys, c.input, c.output);
            ADD_FAILURE() << "opened: " << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_FALSE(terminalRestore::armed());
}

TEST(TerminalConsole, refusesATerminalSmallerThanTheFrame) {
    const KeyDefinitionStore keys;
    struct Case {
        unsigned short columns, rows;
        std::string message;
    };
    const Case cases[] = {
        {70, 20, "terminal is 70x20; n52fd needs at least 80x24"},
        {79, 30, "terminal is 79x30; n52fd needs at least 80x24"},
        {120, 23, "terminal is 120x23; n52fd needs at least 80x24"},
    };
    for (const Case& c : cases) {
        Pty pty(c.columns, c.rows);
        const termios before = pty.mode();
        try {
            TerminalConsole::open(keys, pty.slave, pty.slave);
            ADD_FAILURE() << "opened at " << c.columns << "x" << c.rows;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // Refused before anything was touched.
        EXPECT_TRUE(sameMode(pty.mode(), before));
        EXPECT_FALSE(terminalRestore::armed());
    }
}

TEST(TerminalConsole, takesAnExactly80x24Terminal) {
    const KeyDefinitionStore keys;
    Pty pty(80, 24);
    const termios before = pty.mode();
    {
        const auto console = TerminalConsole::open(keys, pty.slave, pty.slave);
        EXPECT_FALSE(sameMode(pty.mode(), before));
        // Nobody answers the query on this pty.
        EXPECT_EQ(console->ambiguousWidth(), AmbiguousWidth::unknown);
        console->write("\x1b[1;1H\x81\xa9" "A");
        console->flush();
    }
    EXPECT_TRUE(sameMode(pty.mode(), before));
    EXPECT_TRUE(pty.readUntil(farewell, 1s));
    EXPECT_NE(pty.output.find("\x1b[1;1H\xe2\x86\x90\x1b[1;3H" "A"), std::string::npos);
    EXPECT_FALSE(terminalRestore::armed());
}

TEST(TerminalConsole, runsInRawModeAndGivesTheTerminalBack) {
    Pty pty;
    pty.report = "\x1b[7;2R";
    const termios before = pty.mode();
    HelperRun helper(pty);
    ASSERT_TRUE(pty.readUntil("keys:")) << pty.output;

    const termios raw = pty.mode();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    // The interrupt and suspend characters keep working.
    EXPECT_EQ(raw.c_lflag & ISIG, static_cast<tcflag_t>(ISIG));
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    // The alternate screen and autowrap off before anything is drawn.
    EXPECT_EQ(pty.output.rfind("\x1b[?1049h\x1b[?7l", 0), 0u);
    EXPECT_NE(pty.output.find("ready narrow"), std::string::npos);
    EXPECT_NE(pty.output.find("\xe2\x86\x90 \xe2\x86\x91 \xe2\x86\x92 \xe2\x86\x93 END"), std::string::npos);
    EXPECT_NE(pty.output.find("\x1b[30;46mBAR"), std::string::npos);

    // Up, Enter as CR and as LF, Backspace, Delete (the default DEL), Ctrl-A, F5, UTF-8 kanji, ESC and Y at once.
    pty.type("\x1b[A\r\n\x7f\x1b[3~\x01\x1b[15~\xe6\xbc\xa2\x1bY");
    ASSERT_TRUE(pty.readUntil(" 0B 0D 0D 08 7F 01 8A BF 1B 59")) << pty.output;
    pty.type("q");
    ASSERT_TRUE(pty.readUntil(farewell)) << pty.output;
    const int status = helper.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(sameMode(pty.mode(), before));
    // What was drawn last comes before the farewell, and the farewell only once.
    const std::size_t bye = pty.output.find("bye");
    EXPECT_EQ(pty.output.find(farewell), bye + 3);
    EXPECT_EQ(pty.output.find(farewell, bye + 4), std::string::npos);
}

TEST(TerminalConsole, measuresHowTheTerminalDrawsAnArrow) {
    struct Case {
        const char* report;
        const char* width;
        std::string helpRow;
        std::string firstKeys;
    };
    const Case cases[] = {
        {"\x1b[12;2R", "narrow", "\xe2\x86\x90 \xe2\x86\x91 \xe2\x86\x92 \xe2\x86\x93 END", ""},
        {"\x1b[12;3R", "wide", "\xe2\x86\x90\xe2\x86\x91\xe2\x86\x92\xe2\x86\x93" "END", ""},
        {"", "unknown", "\xe2\x86\x90\x1b[1;3H\xe2\x86\x91\x1b[1;5H\xe2\x86\x92\x1b[1;7H\xe2\x86\x93\x1b[1;9H" "END", ""},
        // Keys typed while the answer was awaited are kept for the program.
        {"x\x1b[A\x1b[12;3Ry", "wide", "\xe2\x86\x90\xe2\x86\x91", " 78 0B 79"},
    };
    for (const Case& c : cases) {
        Pty pty;
        pty.report = c.report;
        HelperRun helper(pty);
        ASSERT_TRUE(pty.readUntil(std::string("ready ") + c.width)) << c.width << ": " << pty.output;
        EXPECT_NE(pty.output.find(c.helpRow), std::string::npos) << c.width;
        if (!c.firstKeys.empty()) {
            EXPECT_TRUE(pty.readUntil(c.firstKeys)) << pty.output;
        }
        pty.type("q");
        EXPECT_TRUE(pty.readUntil(farewell));
        EXPECT_EQ(helper.wait(), 0);
    }
}

TEST(TerminalConsole, givesTheTerminalBackWhenASignalEndsTheProgram) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGRTMIN}) {
        Pty pty;
        pty.report = "\x1b[1;2R";
        const termios before = pty.mode();
        HelperRun helper(pty);
        ASSERT_TRUE(pty.readUntil("keys:")) << pty.output;
        ASSERT_FALSE(sameMode(pty.mode(), before));
        const std::size_t drawn = pty.output.size();
        kill(helper.child, signal);
        const int status = helper.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal << ", status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(sameMode(pty.mode(), before)) << "signal " << signal;
        EXPECT_TRUE(pty.readUntil(farewell, 1s, drawn)) << "signal " << signal;
    }
}

TEST(TerminalConsole, endsInputWhenTheTerminalHangsUp) {
    for (const bool controlling : {false, true}) {
        Pty pty;
        pty.report = "\x1b[1;2R";
        HelperRun helper(pty, controlling ? Session::controlling : Session::none);
        ASSERT_TRUE(pty.readUntil("keys:")) << pty.output;
        // A lone ESC is a key once nothing follows it.
        pty.type("\x1b");
        ASSERT_TRUE(pty.readUntil(" 1B")) << pty.output;
        pty.closeMaster();
        const int status = helper.wait();
        if (controlling) {
            // The session's terminal went away: SIGHUP, taken with its default action after the restore.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
        } else {
            // Reads fail with EIO, and so does the next write: a screen
            // nobody sees ends the run with its own status.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exitScreenLost) << status;
        }
    }
}

namespace {

// The state letter of a process in /proc: R, S, T (stopped) ...
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool waitForState(pid_t pid, char state, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (processState(pid) != state) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool runningMode(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == 0 && (mode.c_lflag & ISIG) != 0; }

}  // namespace

TEST(TerminalConsole, theSuspendCharacterLendsTheTerminalUntilTheJobGoesOn) {
    Pty pty;
    pty.report = "\x1b[1;2R";
    const termios before = pty.mode();
    HelperRun helper(pty, Session::job);
    ASSERT_TRUE(pty.readUntil("keys:")) << pty.output;
    const pid_t job = tcgetpgrp(pty.master);
    ASSERT_GT(job, 0);
    pty.type("a");
    ASSERT_TRUE(pty.readUntil(" 61")) << pty.output;

    // Ctrl-Z: the terminal as it was, and the job stopped.
    std::size_t mark = pty.output.size();
    pty.type("\x1a");
    ASSERT_TRUE(waitForState(job, 'T')) << processState(job);
    EXPECT_TRUE(pty.readUntil(farewell, 1s, mark)) << pty.output.substr(mark);
    EXPECT_TRUE(sameMode(pty.mode(), before));

    // Going on: raw again, on the alternate screen, everything drawn anew.
    mark = pty.output.size();
    kill(-job, SIGCONT);
    ASSERT_TRUE(pty.readUntil("keys: 61", 5s, mark)) << pty.output.substr(mark);
    const std::string after = pty.output.substr(mark);
    EXPECT_EQ(after.rfind(std::string(TerminalConsole::welcome), 0), 0u) << after;
    EXPECT_NE(after.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(after.find("ready narrow"), std::string::npos);
    EXPECT_NE(after.find("\x1b[30;46mBAR"), std::string::npos);
    EXPECT_TRUE(runningMode(pty.mode()));
    pty.type("b");
    ASSERT_TRUE(pty.readUntil(" 62", 5s, mark)) << pty.output.substr(mark);
    pty.type("q");
    EXPECT_EQ(helper.wait(), 0);
    EXPECT_TRUE(sameMode(pty.mode(), before));
}

TEST(TerminalConsole, theInterruptCharacterEndsTheRunAsSigint) {
    Pty pty;
    pty.report = "\x1b[1;2R";
    const termios before = pty.mode();
    HelperRun helper(pty, Session::job);
    ASSERT_TRUE(pty.readUntil("keys:")) << pty.output;
    const std::size_t mark = pty.output.size();
    pty.type("\x03");
    const int status = helper.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(sameMode(pty.mode(), before));
    EXPECT_TRUE(pty.readUntil(farewell, 1s, mark)) << pty.output.substr(mark);
    // The key was a signal, never a key.
    EXPECT_EQ(pty.output.find(" 03", mark), std::string::npos);
}

TEST(TerminalConsole, aResizeRedrawsAndATooSmallTerminalAsksForRoomWhileKeysWait) {
    Pty pty;
    pty.report = "\x1b[1;2R";
    HelperRun helper(pty);
    ASSERT_TRUE(pty.readUntil("keys:")) << pty.output;

    // 60x20: one centred line, nothing of the frame.
    std::size_t mark = pty.output.size();
    winsize size{};
    size.ws_col = 60;
    size.ws_row = 20;
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    const std::string notice = "\x1b[2J\x1b[10;8H" + std::string(TerminalConsole::tooSmallText);
    ASSERT_TRUE(pty.readUntil(notice, 5s, mark)) << pty.output.substr(mark);
    // A key typed now waits: nothing is drawn on the small screen.
    pty.type("x");
    EXPECT_FALSE(pty.readUntil(" 78", 300ms, mark)) << pty.output.substr(mark);

    // Narrower than the line: it is wrapped at its blanks, each line
    // centred, so the size it asks for still shows.
    mark = pty.output.size();
    size.ws_col = 20;
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    ASSERT_EQ(TerminalConsole::tooSmallText, "n52fd: please make the terminal at least 80x24");
    ASSERT_TRUE(pty.readUntil("\x1b[2J\x1b[9;2Hn52fd: please make\x1b[10;3Hthe terminal at\x1b[11;5Hleast 80x24", 5s,
                              mark))
        << pty.output.substr(mark);
    // Narrower than a word: the word is cut where the line ends.
    mark = pty.output.size();
    size.ws_col = 5;
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    ASSERT_TRUE(pty.readUntil("\x1b[2J\x1b[5;1Hn52fd\x1b[6;3H:\x1b[7;1Hpleas", 5s, mark)) << pty.output.substr(mark);
    ASSERT_TRUE(pty.readUntil("\x1b[15;1H80x24", 5s, mark)) << pty.output.substr(mark);

    // Big enough again: the whole screen, then the key that waited.
    mark = pty.output.size();
    size.ws_col = 80;
    size.ws_row = 24;
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    ASSERT_TRUE(pty.readUntil(" 78", 5s, mark)) << pty.output.substr(mark);
    const std::string after = pty.output.substr(mark);
    const std::size_t cleared = after.find("\x1b[2J");
    ASSERT_NE(cleared, std::string::npos) << after;
    EXPECT_LT(after.find("ready narrow"), after.find(" 78"));
    EXPECT_LT(after.find("\x1b[30;46mBAR"), after.find(" 78"));
    // The cursor is hidden as the screen left it.
    EXPECT_NE(after.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(after.find(std::string(TerminalConsole::tooSmallText)), std::string::npos);

    // A resize that keeps the frame whole draws it again as well.
    mark = pty.output.size();
    size.ws_col = 132;
    size.ws_row = 43;
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    ASSERT_TRUE(pty.readUntil("ready narrow", 5s, mark)) << pty.output.substr(mark);
    pty.type("q");
    EXPECT_EQ(helper.wait(), 0);
}

#include "host/printers/printer_devices.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/files/file_helpers.h"
#include "host/text/printable_text.h"
#include "host/text/sjis_utf8.h"
#include "host/terminal/terminal_restore.h"

namespace {

// SIGPIPE ignored while a printout is written: a reader that goes away
// makes the write fail, not the program end.
class SigpipeIgnored {
public:
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previous);
    }
    ~SigpipeIgnored() { sigaction(SIGPIPE, &previous, nullptr); }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

private:
    struct sigaction previous {};
};

// Whether a FIFO has room for count more bytes now: what it holds, taken
// from what it can hold, less two pages of the kernel's, which it keeps in
// whole pages. Only this program writes it, so the room a reader leaves can
// only grow until the write.
bool fifoHasRoom(int fd, std::size_t count) {
    constexpr int slack = 2 * 4096;
    const int capacity = fcntl(fd, F_GETPIPE_SZ);
    int queued = 0;
    if (capacity < 0 || ioctl(fd, FIONREAD, &queued) != 0) return true;
    return capacity - queued - slack >= 0 && count <= static_cast<std::size_t>(capacity - queued - slack);
}

// Whether two looks at files saw the same one: the same file, or the same
// device under two names.
bool sameFile(const struct stat& a, const struct stat& b) {
    if ((S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)) || (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name a file made at path would get: its links followed to the end,
// its folder resolved. A printout to a link to a backup not kept yet would
// make the backup.
std::string nameMadeAt(std::string path) {
    for (int links = 0; links < 40; ++links) {
        struct stat found {};
        if (lstat(path.c_str(), &found) != 0 || !S_ISLNK(found.st_mode)) break;
        char target[4096];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) break;
        const std::string next(target, static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : folderOf(path) + "/" + next;
    }
    char folder[4096];
    if (realpath(folderOf(path).c_str(), folder) == nullptr) return path;
    const std::string name = path.substr(path.rfind('/') + 1);
    return std::string(folder) == "/" ? "/" + name : std::string(folder) + "/" + name;
}

class FilePrinter : public HostPrinter {
public:
    FilePrinter(std::string path, PrinterEncoding encoding) : HostPrinter(encoding), path(std::move(path)) {}

    std::string keepOff(std::vector<KeptFile> files) override {
        kept = std::move(files);
        const std::string clash = keptFileAt(nullptr);
        return clash.empty() ? clash : path + ": " + clash;
    }

    bool print(std::string_view printout) override {
        std::string scratch;
        const std::string_view bytes = encode(printout, scratch);
        // Looked at before the open, which would make a backup not kept yet.
        if (const std::string clash = keptFileAt(nullptr); !clash.empty()) return fail(path, clash);
        // Non-blocking throughout: a FIFO nobody reads, or a device that
        // would make the viewer wait, fails the printout instead.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == ENXIO) return fail(path, "nothing is reading it");
            return fail(path, std::strerror(errno));
        }
        struct stat info {};
        fstat(fd, &info);
        // And what was opened, whatever took the name in between.
        if (const std::string clash = keptFileAt(&info); !clash.empty()) {
            ::close(fd);
            return fail(path, clash);
        }
        const bool regular = S_ISREG(info.st_mode);
        std::string reason;
        if (S_ISFIFO(info.st_mode) && !fifoHasRoom(fd, bytes.size())) {
            reason = "it cannot take the whole printout now (its reader is not reading)";
        } else {
            const SigpipeIgnored ignored;
            const int error = writeAll(fd, bytes, false);
            if (error == EAGAIN) reason = "it cannot take the whole printout without waiting";
            else if (error != 0) reason = std::strerror(error);
        }
        // A file keeps whole printouts only: cut off what part of this one got in.
        if (!reason.empty() && regular && ftruncate(fd, info.st_size) != 0) reason += " (the file keeps part of it)";
        if (::close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
        return reason.empty() || fail(path, reason);
    }

private:
    // Why a printout may not go to the destination, or empty: it is one of
    // the kept files, as opened, as the name shows it now, or as the name a
    // new file would be made under.
    std::string keptFileAt(const struct stat* opened) const {
        struct stat named {};
        const bool exists = opened != nullptr || stat(path.c_str(), &named) == 0;
        const struct stat& destination = opened != nullptr ? *opened : named;
        const std::string madeAt = exists ? std::string() : nameMadeAt(path);
        for (const KeptFile& file : kept) {
            struct stat found {};
            const bool there = stat(file.path.c_str(), &found) == 0;
            if ((exists && there && sameFile(destination, found)) || (!exists && madeAt == nameMadeAt(file.path)))
                return "it is " + file.what + " (" + printableText(file.path) + "); a printout would be written into it";
        }
        return {};
    }

    std::string path;
    std::vector<KeptFile> kept;
};

void writeError(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

// How long the end of a run waits for its printer commands before it says
// what it waits for.
constexpr int quietWaitTenths = 5;
// Set once the run has said so: a signal then ends the wait at once.
volatile std::sig_atomic_t endingWaitAnnounced = 0;

// The printer commands under way, where a signal handler can see them:
// plain storage only.
constexpr std::size_t mostRunning = 32;
struct RunningSlot {
    std::atomic<pid_t> pid{0};
    char name[240] = {};
};
RunningSlot runningSlots[mostRunning];

RunningSlot* takeSlot(pid_t pid, const std::string& name) {
    for (RunningSlot& slot : runningSlots) {
        if (slot.pid.load() != 0) continue;
        const std::size_t length = std::min(name.size(), sizeof slot.name - 1);
        std::memcpy(slot.name, name.data(), length);
        slot.name[length] = '\0';
        slot.pid.store(pid);
        return &slot;
    }
    return nullptr;
}

bool anySlotFree() {
    for (const RunningSlot& slot : runningSlots)
        if (slot.pid.load() == 0) return true;
    return false;
}

// The last line a command wrote to its standard error, at most 200 bytes.
std::string lastLine(int fd) {
    if (fd < 0) return {};
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size <= 0) return {};
    char tail[512];
    const off_t start = size > static_cast<off_t>(sizeof tail) ? size - static_cast<off_t>(sizeof tail) : 0;
    const ssize_t got = pread(fd, tail, sizeof tail, start);
    if (got <= 0) return {};
    std::string_view text(tail, static_cast<std::size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const std::size_t newline = text.find_last_of('\n');
    if (newline != std::string_view::npos) text.remove_prefix(newline + 1);
    if (text.size() > 200) text = text.substr(0, 200);
    return std::string(text);
}

class CommandPrinter : public HostPrinter {
public:
    CommandPrinter(std::string destination, PrinterEncoding encoding)
        : HostPrinter(encoding), destination(std::move(destination)) {}
    ~CommandPrinter() override { finish(); }
    CommandPrinter(const CommandPrinter&) = delete;
    CommandPrinter& operator=(const CommandPrinter&) = delete;

    bool print(std::string_view printout) override {
        collect(false);
        if (!anySlotFree()) return fail(destination, "too many printouts are still running");
        std::string scratch;
        const std::string_view bytes = encode(printout, scratch);

        // The page, whole, as a file of its own: the command reads it at its
        // pace, and how far it read shows at the end.
        Job job;
        job.size = bytes.size();
        job.page = memfd_create("n52fd-printout", MFD_CLOEXEC);
        if (job.page < 0) return fail(destination, std::strerror(errno));
        if (const int error = writeAll(job.page, bytes); error != 0) {
            ::close(job.page);
            return fail(destination, std::strerror(error));
        }
        lseek(job.page, 0, SEEK_SET);
        // The command's complaints, kept apart from the screen for the report.
        job.errors = memfd_create("n52fd-printer", MFD_CLOEXEC);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, job.page, STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (job.errors >= 0) {
            posix_spawn_file_actions_adddup2(&actions, job.errors, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        // What the viewer ignores for itself, a command gets as it would from a shell.
        sigaddset(&signals, SIGPIPE);
        sigaddset(&signals, SIGXFSZ);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        // A group of its own: the Ctrl-C that ends the viewer does not cut a
        // printout off half-way.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

        const std::string command = destination.substr(1);
        char shell[] = "sh";
        char option[] = "-c";
        char* arguments[] = {shell, option, const_cast<char*>(command.c_str()), nullptr};
        const int spawned = posix_spawn(&job.pid, "/bin/sh", &actions, &attributes, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            job.close();
            return fail(destination, std::string("cannot run /bin/sh: ") + std::strerror(spawned));
        }
        job.slot = takeSlot(job.pid, printableText(destination));
        jobs.push_back(job);
        return true;
    }

    bool finish() override {
        collect(false);
        // A command about to end is waited for without a word; one that
        // runs on is named, so that a wait with no end shows its way out.
        for (int tenth = 0; tenth < quietWaitTenths && !jobs.empty(); ++tenth) {
            const timespec tenthOfASecond{0, 100'000'000};
            nanosleep(&tenthOfASecond, nullptr);
            collect(false);
        }
        if (!jobs.empty()) {
            endingWaitAnnounced = 1;
            const std::string waiting =
                "n52fd: waiting for the printer command to end: " + printableText(destination) +
                (jobs.size() > 1 ? " (" + std::to_string(jobs.size()) + " printouts)" : std::string()) +
                "; Ctrl-C stops waiting, the command has its whole page\n";
            writeError(waiting.c_str());
        }
        collect(true);
        return HostPrinter::finish();
    }

private:
    struct Job {
        pid_t pid = 0;
        int page = -1;
        int errors = -1;
        std::size_t size = 0;
        RunningSlot* slot = nullptr;
        void close() {
            if (page >= 0) ::close(page);
            if (errors >= 0) ::close(errors);
            page = errors = -1;
        }
    };

    // Notes how the commands that ended did; with wait, waits for them all.
    void collect(bool wait) {
        for (auto job = jobs.begin(); job != jobs.end();) {
            int status = 0;
            pid_t ended = 0;
            do {
                ended = waitpid(job->pid, &status, wait ? 0 : WNOHANG);
            } while (ended < 0 && errno == EINTR);
            if (ended == 0) {
                ++job;
                continue;
            }
            if (job->slot != nullptr) job->slot->pid.store(0);
            if (ended < 0) {
                fail(destination, "lost track of the command");
            } else {
                judge(*job, status);
            }
            job->close();
            job = jobs.erase(job);
        }
    }

    void judge(const Job& job, int status) {
        const off_t taken = lseek(job.page, 0, SEEK_CUR);
        const bool tookAll = taken >= static_cast<off_t>(job.size);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && tookAll) return;
        std::string reason;
        if (WIFSIGNALED(status)) {
            reason = "killed by signal " + std::to_string(WTERMSIG(status));
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            reason = "exit status " + std::to_string(WEXITSTATUS(status));
        } else {
            reason = "did not take the whole printout (" + std::to_string(taken < 0 ? 0 : taken) + " of " +
                     std::to_string(job.size) + " bytes)";
        }
        const std::string complaint = lastLine(job.errors);
        if (!complaint.empty()) reason += " (" + complaint + ")";
        fail(destination, reason);
    }

    std::string destination;
    std::vector<Job> jobs;
};

[[noreturn]] void unusable(const std::string& destination, const std::string& reason) {
    throw std::runtime_error(destination + ": " + reason);
}

void checkPath(const std::string& path) {
    if (path.back() == '/') unusable(path, "is a directory");
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) unusable(path, "is a directory");
        if (access(path.c_str(), W_OK) != 0) unusable(path, std::strerror(errno));
        return;
    }
    if (errno != ENOENT) unusable(path, std::strerror(errno));
    // Dangling symbolic links fall here too; the folder is all that can be checked.
    if (access(folderOf(path).c_str(), W_OK | X_OK) != 0) unusable(path, std::strerror(errno));
}

// How long a run ended by a signal waits for its printouts.
constexpr int endingWaitTenths = 30;
constexpr int waitedSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction previousActions[std::size(waitedSignals)];

void onEndingSignal(int signal) {
    const int savedErrno = errno;
    terminalRestore::restore();
    // Asked to stop the wait the run said it was in: no more of it.
    const int waitTenths = endingWaitAnnounced != 0 ? 0 : endingWaitTenths;
    for (int tenth = 0;; ++tenth) {
        bool running = false;
        for (RunningSlot& slot : runningSlots) {
            const pid_t pid = slot.pid.load();
            if (pid == 0) continue;
            int status = 0;
            const pid_t ended = waitpid(pid, &status, WNOHANG);
            if (ended == pid || (ended < 0 && errno == ECHILD)) slot.pid.store(0);
            else running = true;
        }
        if (!running || tenth >= waitTenths) break;
        const timespec tenthOfASecond{0, 100'000'000};
        nanosleep(&tenthOfASecond, nullptr);
    }
    for (const RunningSlot& slot : runningSlots) {
        if (slot.pid.load() == 0) continue;
        writeError("n52fd: a printout is still running: ");
        writeError(slot.name);
        writeError("\n");
    }
    // Then the signal ends the run as it would have.
    for (std::size_t i = 0; i < std::size(waitedSignals); ++i) {
        if (waitedSignals[i] != signal) continue;
        const struct sigaction& previous = previousActions[i];
        if ((previous.sa_flags & SA_SIGINFO) != 0) {
            previous.sa_sigaction(signal, nullptr, nullptr);
        } else if (previous.sa_handler == SIG_DFL) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(signal, &fallback, nullptr);
            // Blocked while this handler runs; delivered, with its default action, as it returns.
            raise(signal);
        } else {
            previous.sa_handler(signal);
        }
    }
    errno = savedErrno;
}

}  // namespace

std::string_view HostPrinter::encode(std::string_view printout, std::string& scratch) const {
    if (encoding == PrinterEncoding::sjis) return printout;
    scratch.clear();
    scratch.reserve(printout.size() + printout.size() / 2);
    appendCp932AsUtf8(printout, scratch);
    return scratch;
}

bool HostPrinter::fail(const std::string& destination, const std::string& reason) {
    failure = destination + ": " + reason;
    return false;
}

std::unique_ptr<HostPrinter> openPrinter(const std::string& destination, PrinterEncoding encoding, bool checkNow) {
    if (destination.empty()) throw std::runtime_error("the printer destination is empty");
    if (destination.front() == '|') {
        if (destination.find_first_not_of(" \t", 1) == std::string::npos) unusable(destination, "no command given");
        if (checkNow && access("/bin/sh", X_OK) != 0) unusable(destination, std::string("/bin/sh: ") + std::strerror(errno));
        return std::make_unique<CommandPrinter>(destination, encoding);
    }
    if (checkNow) checkPath(destination);
    return std::make_unique<FilePrinter>(destination, encoding);
}

void waitForPrintoutsWhenEnded() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (std::size_t i = 0; i < std::size(waitedSignals); ++i) {
        struct sigaction previous {};
        sigaction(waitedSignals[i], nullptr, &previous);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        previousActions[i] = previous;
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        for (const int other : waitedSignals) sigaddset(&action.sa_mask, other);
        sigaction(waitedSignals[i], &action, nullptr);
    }
}

/*
 * Sends printouts to a file, FIFO or device, or to a shell command. openPrinter checks the
 * destination, throws when it cannot be used, and otherwise returns the printer that suits it: a
 * leading '|' picks the command. Each print call then encodes the printout, opens the path or
 * starts the command anew, writes with SIGPIPE ignored, and closes the file or waits for the
 * command before it returns. A failure is kept in the base class by fail and read back through
 * printerFailure.
 */
#include "host/printer_devices.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/sjis_utf8.h"

namespace {

// SIGPIPE ignored while a printout is written: a reader that goes away
// makes the write fail, not the program end.
class SigpipeIgnored {
public:
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // A signal's action belongs to the whole process, so the old one is saved here for the
        // destructor to put back.
        sigaction(SIGPIPE, &ignore, &previous);
    }
    ~SigpipeIgnored() { sigaction(SIGPIPE, &previous, nullptr); }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

private:
    struct sigaction previous {};
};

// Writes all of bytes; the reason when it could not.
bool writeAll(int fd, std::string_view bytes, std::string& reason) {
    // write may take only part, so what went in is dropped from the front and the rest tried
    // again. Empty input succeeds without a write.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            reason = "short write";
            return false;
        } else if (errno != EINTR) {
            reason = std::strerror(errno);
            return false;
        }
    }
    return true;
}

class FilePrinter : public HostPrinter {
public:
    FilePrinter(std::string path, PrinterEncoding encoding) : HostPrinter(encoding), path(std::move(path)) {}

    bool print(std::string_view printout) override {
        std::string scratch;
        const std::string_view bytes = encode(printout, scratch);
        // Non-blocking only to open: a FIFO nobody reads fails at once instead of hanging the viewer.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == ENXIO) return fail(path, "nothing is reading it");
            return fail(path, std::strerror(errno));
        }
        // Blocking again for the write: a slow reader is waited for, where O_NONBLOCK would end a
        // full FIFO in EAGAIN.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        struct stat info {};
        // The size before the write is the length to go back to: a 1,000-byte file that took 120
        // bytes of a failed printout is cut to 1,000 again.
        const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        std::string reason;
        bool written = false;
        {
            const SigpipeIgnored ignored;
            written = writeAll(fd, bytes, reason);
        }
        // A file keeps whole printouts only: cut off what part of this one got in.
        if (!written && regular && ftruncate(fd, info.st_size) != 0) reason += " (the file keeps part of it)";
        // A failed close can be the first news of a lost write; when the write itself failed, its
        // reason stands.
        if (::close(fd) != 0 && written) {
            written = false;
            reason = std::strerror(errno);
        }
        return written || fail(path, reason);
    }

private:
    std::string path;
};

class CommandPrinter : public HostPrinter {
public:
    CommandPrinter(std::string destination, PrinterEncoding encoding)
        : HostPrinter(encoding), destination(std::move(destination)) {}

    bool print(std::string_view printout) override {
        std::string scratch;
        const std::string_view bytes = encode(printout, scratch);
        int pipeFds[2];
        // Both ends close on exec, so the command keeps only the copy on its standard input. If it
        // inherited the write end, it would never see the end of the printout.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return fail(destination, std::strerror(errno));
        // The command's complaints, kept apart from the screen for the report.
        const int errors = memfd_create("n52fd-printer", MFD_CLOEXEC);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (errors >= 0) {
            posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        // The order matters, as one set serves twice: still empty, it leaves no signal blocked in
        // the command; then, holding SIGPIPE, it gives that signal its default action.
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        const std::string command = destination.substr(1);
        char shell[] = "sh";
        char option[] = "-c";
        char* arguments[] = {shell, option, const_cast<char*>(command.c_str()), nullptr};
        pid_t child = 0;
        // posix_spawn returns its error instead of setting errno. A command the shell cannot find
        // is no such error: it shows later as exit status 127.
        const int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(pipeFds[0]);
        if (spawned != 0) {
            ::close(pipeFds[1]);
            if (errors >= 0) ::close(errors);
            return fail(destination, std::string("cannot run /bin/sh: ") + std::strerror(spawned));
        }

        std::string reason;
        bool written = false;
        {
            // The read end is closed here by now, so a command that quits early fails the write
            // with EPIPE rather than leaving it stuck on a full pipe.
            const SigpipeIgnored ignored;
            written = writeAll(pipeFds[1], bytes, reason);
        }
        ::close(pipeFds[1]);
        // The write end must be closed before this wait: a command that reads to the end of its
        // input would otherwise never finish.
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        const std::string complaint = lastLine(errors);
        if (errors >= 0) ::close(errors);

        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && written) return true;
        // How the command ended outranks the write error: exit status 1 with a broken pipe is told
        // as the exit status. writeAll's reason is used only when the command exited with 0.
        if (WIFSIGNALED(status)) {
            reason = "killed by signal " + std::to_string(WTERMSIG(status));
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            reason = "exit status " + std::to_string(WEXITSTATUS(status));
        } else {
            reason = "did not take the whole printout (" + reason + ")";
        }
        if (!complaint.empty()) reason += " (" + complaint + ")";
        return fail(destination, reason);
    }

private:
    // The last line the command wrote to its standard error, at most 200 bytes.
    static std::string lastLine(int fd) {
        if (fd < 0) return {};
        const off_t size = lseek(fd, 0, SEEK_END);
        if (size <= 0) return {};
        char tail[512];
        const off_t start = size > static_cast<off_t>(sizeof tail) ? size - static_cast<off_t>(sizeof tail) : 0;
        const ssize_t got = pread(fd, tail, sizeof tail, start);
        if (got <= 0) return {};
        std::string_view text(tail, static_cast<std::size_t>(got));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        // Line ends at the back are gone by now, so two lines "a" and "b" give "b", not an empty
        // line.
        const std::size_t newline = text.find_last_of('\n');
        if (newline != std::string_view::npos) text.remove_prefix(newline + 1);
        if (text.size() > 200) text = text.substr(0, 200);
        return std::string(text);
    }

    std::string destination;
};

[[noreturn]] void unusable(const std::string& destination, const std::string& reason) {
    throw std::runtime_error(destination + ": " + reason);
}

// The folder a new file would be made in.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void checkPath(const std::string& path) {
    // back() needs a path that is not empty, which openPrinter sees to. A trailing slash is
    // refused even where nothing exists yet.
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

}  // namespace

// The result views either printout or scratch, so both must outlive its use. The reserve fits
// two-byte characters that become three in UTF-8, 100 bytes to 150; scratch grows if more is
// needed.
std::string_view HostPrinter::encode(std::string_view printout, std::string& scratch) const {
    if (encoding == PrinterEncoding::sjis) return printout;
    scratch.clear();
    scratch.reserve(printout.size() + printout.size() / 2);
    appendCp932AsUtf8(printout, scratch);
    return scratch;
}

bool HostPrinter::fail(const std::string& destination, const std::string& reason) {
    // A later success does not clear this. The false returned lets print end with "return
    // fail(...)".
    failure = destination + ": " + reason;
    return false;
}

std::unique_ptr<HostPrinter> openPrinter(const std::string& destination, PrinterEncoding encoding) {
    if (destination.empty()) throw std::runtime_error("the printer destination is empty");
    if (destination.front() == '|') {
        // The search starts after the '|', so a bar followed only by blanks is refused.
        if (destination.find_first_not_of(" \t", 1) == std::string::npos) unusable(destination, "no command given");
        if (access("/bin/sh", X_OK) != 0) unusable(destination, std::string("/bin/sh: ") + std::strerror(errno));
        return std::make_unique<CommandPrinter>(destination, encoding);
    }
    checkPath(destination);
    return std::make_unique<FilePrinter>(destination, encoding);
}

std::string printerFailure(const PrinterDevice& printer) {
    const auto* const host = dynamic_cast<const HostPrinter*>(&printer);
    return host != nullptr ? host->lastError() : std::string();
}

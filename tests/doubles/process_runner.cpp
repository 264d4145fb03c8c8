/*
 * Runs programs as child processes through fork and execv and gives back their exit status, signal
 * and output. A run to the end feeds the input and collects both outputs through pipes in one poll
 * loop. A program left running gets its keys through a pipe and writes to files in a temporary
 * folder, so a test can look at its output while it goes on. Both ways set SIGPIPE to be ignored
 * in the calling process, so a write to a child that is gone returns an error and does not end the
 * tests. execv searches no PATH, so the first word of a command must be a path.
 */
#include "doubles/process_runner.h"
#include "doubles/scratch_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

ProcessResult runProcess(const std::vector<std::string>& command, const std::string& input,
                         const std::string& workingDirectory) {
    return runProcess(command, input, ProcessSetup{.workingDirectory = workingDirectory});
}

ProcessResult runProcess(const std::vector<std::string>& command, const std::string& input,
                         const ProcessSetup& setup) {
    const std::string& workingDirectory = setup.workingDirectory;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Were a copy of in[1] left open here, the program would hold its own input open and never
        // read its end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
        // Opened after the pipe was put on 1, so it takes the pipe's place and result.out stays
        // empty. The closed streams come later still and win over it.
        if (!setup.outputFile.empty()) {
            const int file = open(setup.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0 || dup2(file, 1) != 1) _exit(125);
            close(file);
        }
        for (const int fd : setup.closedStreams) close(fd);
        if (setup.fileSizeLimit != 0) {
            const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
        }
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit keeps the child from flushing stdio buffers it
        // copied from the parent.
        _exit(127);
    }
    // The parent gives up the child's ends: out and err report their end only once no write end is
    // open in any process.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);

    ProcessResult result;
    std::size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    int* readers[2] = {&out[0], &err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    bool hung = false;
    // Runs until both outputs have ended, even when input is left over. poll passes over negative
    // descriptors, so a closed stream keeps its place in the array as -1. The 20 seconds count
    // from the last event, not from the start.
    while (out[0] >= 0 || err[0] >= 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // A hung child fails the test, not the suite.
        if (poll(fds, 3, 20000) <= 0) {
            hung = true;
            break;
        }
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well, since bytes may still lie in the pipe; the stream is
            // closed once read returns no more.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(*readers[i]);
                *readers[i] = -1;
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A failed write drops the rest of the input, while the output is still collected.
            if (n < 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    for (int fd : {out[0], err[0]}) {
        if (fd >= 0) close(fd);
    }
    if (in[1] >= 0) close(in[1]);
    int status = 0;
    // Killed before the wait, which would otherwise block on a hung child; the result then shows
    // SIGKILL and exitStatus -1.
    if (hung) kill(child, SIGKILL);
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

RunningProcess::RunningProcess(const std::vector<std::string>& command, const std::string& workingDirectory) {
    // mkdtemp writes the folder's real name over the six X.
    std::string pattern = (std::filesystem::temp_directory_path() / "n52fd-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe failed");
    child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        const int out = open((folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(125);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    keys = in[1];
    ::signal(SIGPIPE, SIG_IGN);
}

RunningProcess::~RunningProcess() {
    // After wait has collected the child its number may belong to another process, so it must not
    // be killed again.
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (keys >= 0) close(keys);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Does nothing once endInput has closed the pipe; a failed or partial write throws.
void RunningProcess::type(const std::string& text) {
    if (keys >= 0 && write(keys, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("the program took no keys");
}

void RunningProcess::endInput() {
    if (keys >= 0) close(keys);
    keys = -1;
}

// Looks at the size of the output every 10 ms. With 150 ms of quiet it takes 15 looks in a row
// without change; growth or a still empty output starts the count again.
bool RunningProcess::waitUntilQuiet(int quietMilliseconds, int limitMilliseconds) {
    std::size_t seen = output().size();
    int still = 0;
    for (int waited = 0; waited < limitMilliseconds; waited += 10) {
        usleep(10000);
        const std::size_t now = output().size();
        if (now != seen || now == 0) {
            seen = now;
            still = 0;
        } else if ((still += 10) >= quietMilliseconds) {
            return true;
        }
    }
    return false;
}

std::string RunningProcess::output() const {
    return fileExists(folder + "/out") ? readFileBytes<std::string>(folder + "/out") : std::string();
}

std::string RunningProcess::errors() const {
    return fileExists(folder + "/err") ? readFileBytes<std::string>(folder + "/err") : std::string();
}

void RunningProcess::signal(int number) const { kill(child, number); }

ProcessResult RunningProcess::wait(int limitMilliseconds) {
    ProcessResult result;
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < limitMilliseconds && done == 0; waited += 10) {
        // WNOHANG returns 0 while the child still runs, which keeps the loop going.
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) usleep(10000);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        // Marks a child killed here, so that signal stays 0, unlike a hung child in runProcess.
        status = -1;
    }
    ended = true;
    if (status != -1 && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (status != -1 && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = output();
    result.err = errors();
    return result;
}

#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs a program with the given standard input and collects what it prints.
struct ProcessResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    int signal = 0;
    std::string out;
    std::string err;
};

ProcessResult runProcess(const std::vector<std::string>& command, const std::string& input,
                         const std::string& workingDirectory = "");

// What a run's surroundings are, beyond its input.
struct ProcessSetup {
    std::string workingDirectory = {};
    std::vector<int> closedStreams = {};  // of 0, 1, 2: closed before the program starts
    std::string outputFile = {};          // standard output goes here (say /dev/full), not to out
    std::uint64_t fileSizeLimit = 0;      // ulimit -f, in bytes; 0 for none
};
ProcessResult runProcess(const std::vector<std::string>& command, const std::string& input,
                         const ProcessSetup& setup);

// A program left running, its keys to come: standard input is a pipe the
// test writes to, standard output and error go to files of their own.
class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& command, const std::string& workingDirectory);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    void type(const std::string& keys);
    void endInput();
    // Waits until the program has written something and then nothing more
    // for quiet (it waits for a key then); false after limit.
    bool waitUntilQuiet(int quietMilliseconds = 150, int limitMilliseconds = 10000);
    std::string output() const;
    std::string errors() const;
    void signal(int number) const;
    // Waits for the end at most limit; exitStatus -1 and the program killed when it did not end.
    ProcessResult wait(int limitMilliseconds = 20000);

private:
    std::string folder;
    pid_t child = -1;
    int keys = -1;
    bool ended = false;
};

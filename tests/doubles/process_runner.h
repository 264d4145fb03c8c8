#pragma once

#include <string>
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

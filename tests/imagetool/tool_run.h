#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "imagetool/image_tool.h"

class FileSystem;

// What one run of n52fd-image gave: its exit status and what it printed.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// What the tool printed, line by line.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the tool in this process, as its main() would.
inline ToolRun tool(const std::vector<std::string>& words, FileSystem* fileSystem = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = runImageTool(words, out, err, fileSystem);
    return {status, out.str(), err.str()};
}

// How many lines of a run's output hold part.
inline std::size_t linesHolding(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

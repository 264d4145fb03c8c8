#pragma once

#include <ostream>
#include <string>
#include <vector>

class FileSystem;

inline constexpr int toolExitDone = 0;
inline constexpr int toolExitDifferent = 1;  // diff: the images differ
inline constexpr int toolExitFailed = 2;

// n52fd-image with these words after the program's name: the verb's output
// goes to out, every complaint to err as "n52fd-image: ..." lines. Returns
// the exit status. fileSystem carries the writes of outputs; null is the real one.
int runImageTool(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                 FileSystem* fileSystem = nullptr);

#pragma once

#include <ostream>

class FileSystem;
struct ToolCommand;

// Writes a freshly formatted N5200 disk, every sector good and holding the
// fill byte, in the format the output's extension names.
int runCreate(const ToolCommand& command, std::ostream& out, FileSystem& fileSystem);

#pragma once

#include "host/image_format.h"
#include "imagetool/image_files.h"

#include <ostream>
#include <string>
#include <vector>

class FileSystem;
struct ToolCommand;

// What a disk would lose in a format, one line each ("cylinder 1 head 0
// sector 3: data CRC error"); empty when the format holds all of it: every
// sector's data, density, deleted mark and fault, and the write protection.
std::vector<std::string> conversionLosses(const ImageFormat& image, const ImageFormatEntry& target);

// Writes IN's disk to OUT in the format --format or OUT's extension names.
// Refuses with the list of losses unless --lossy.
int runConvert(const ToolCommand& command, std::ostream& out, FileSystem& fileSystem);

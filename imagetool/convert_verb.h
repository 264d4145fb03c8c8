#pragma once

#include "host/formats/image_format.h"
#include "imagetool/image_files.h"

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

class FileSystem;
struct ToolCommand;

// What a disk would lose in a format, one line each ("cylinder 1 head 0
// sector 3: data CRC error"); empty when the format holds all of it: every
// sector's data, density, deleted mark and fault, and the write protection.
std::vector<std::string> conversionLosses(const ImageFormat& image, const ImageFormatEntry& target);

// Reads the bytes made for path as the tool reads a file, and, where the
// format holds the whole disk (the conversion loses nothing), holds the disk
// they show against written sector by sector. Throws ToolError ending
// "nothing written" when they do not read back, or read back as another disk.
void checkReadsBack(const std::string& path, std::span<const std::uint8_t> bytes, const DiskModel& written,
                    bool wholeDisk);

// Writes IN's disk to OUT in the format --format or OUT's extension names.
// Refuses with the list of losses unless --lossy.
int runConvert(const ToolCommand& command, std::ostream& out, FileSystem& fileSystem);

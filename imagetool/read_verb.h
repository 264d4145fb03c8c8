#pragma once

#include "host/drive/floppy_drive_bios.h"
#include "imagetool/drive_opener.h"

#include <memory>
#include <ostream>
#include <string>

class FileSystem;
struct ToolCommand;

// A drive of the Linux floppy driver, opened so that nothing is ever written to it.
std::unique_ptr<FloppyDriveBios> openDriveForReading(const std::string& path);

// Reads every sector of the N5200 layout from DRIVE into OUT (D88 or IMD),
// each sector that fails up to --retries more times, and keeps for each the
// best copy. After every track OUT is a whole image of what was read so
// far; --resume goes on with one. One progress line per track, then every
// sector that is not good, and what the drive had to be helped through
// (a controller reset after a time out).
int runRead(const ToolCommand& command, std::ostream& out, FileSystem& fileSystem, const DriveOpener& openDrive);

#pragma once

#include "host/drive/floppy_drive_bios.h"

#include <functional>
#include <memory>
#include <string>

// Opens the drive a verb reads or writes its disk through; throws
// ImageError. The tests give a model drive in its place.
using DriveOpener = std::function<std::unique_ptr<FloppyDriveBios>(const std::string& path)>;

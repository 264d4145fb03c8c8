#pragma once

#include <memory>
#include <string>

class DriveImage;
class FileSystem;

struct OpenOptions {
    bool writeProtect = false;  // the user's --write-protect
    bool keepBackup = true;     // keep IMAGE.orig before the first write of a run
    FileSystem* fileSystem = nullptr;  // the real one when null; tests put faults here
};

// Opens, locks and reads an image, in the format of the table its contents
// show, never by its name. Throws ImageError, its message naming the file and the fault:
// missing, not a regular file (refused at once, never waited on), unreadable,
// in use by another n52fd, of no known format, or malformed. With
// writeProtect the lock is shared with other runs that only read.
std::unique_ptr<DriveImage> openDriveImage(const std::string& path, const OpenOptions& options);

#pragma once

#include <memory>
#include <string>

class FloppyDriveBios;

// Whether a drive name is meant for the floppy driver rather than an image
// file: a block device of the Linux floppy driver, or a /dev/fdN that does
// not exist (so that its error speaks of drives, not of files).
bool namesFloppyDrive(const std::string& path);

// Whether the text of /proc/devices lists the floppy driver's block devices.
bool listsFloppyDriver(const std::string& devices);
// Whether this machine has the floppy driver loaded.
bool floppyDriverLoaded();

// Opens a drive of the Linux floppy driver (/dev/fd0 to /dev/fd7) for its
// raw commands and checks that the driver takes them. writeProtect: the
// user's --write-protect; writes are then refused without touching the
// drive. Throws ImageError, its message naming the device and the fault:
// no floppy driver, missing, not a floppy drive, a format-typed device, in
// use, no access, or a driver without raw commands (then where to get one).
// A driver stuck after an earlier time out is reset, and the drive's
// lastHostError says so.
std::unique_ptr<FloppyDriveBios> openFloppyDrive(const std::string& path, bool writeProtect);

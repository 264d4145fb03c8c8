#pragma once

#include "host/files/durable_file.h"
#include "host/formats/image_format.h"
#include "host/formats/image_format_table.h"

#include <memory>
#include <string>
#include <vector>

class DriveImage;
class FileSystem;

struct OpenOptions {
    bool writeProtect = false;  // the user's --write-protect, or a run that only reads
    bool keepBackup = true;     // keep IMAGE.orig before the first write of a run
    FileSystem* fileSystem = nullptr;  // the real one when null; tests put faults here
};

// An image opened, locked and read: the file, held for as long as this is,
// the row of the format its contents show, and that format's view of it.
struct OpenedImage {
    DurableFile file;
    const ImageFormatEntry* entry = nullptr;
    std::unique_ptr<ImageFormat> format;
};

// The one way the programs open an image, for the viewer's drives and every
// verb of the tool alike. The format is the one the table of formats finds
// in its contents, never its name; a folder of KryoFlux stream files is
// one capture, one of whose files holds the lock. Throws ImageError, its
// message naming the file and the fault: missing, not a regular file
// (refused at once, never waited on), unreadable, in use by another run or
// program, of no known format, or malformed. With writeProtect the lock is
// shared with other runs that only read; without it no other run gets in.
// A format that reads in parts (a flux capture) reads through the held
// file, so a capture of many revolutions never sits in memory whole.
OpenedImage openImage(const std::string& path, const OpenOptions& options);

// The files an image given by path is read from: the file itself, or every
// track file of the KryoFlux set that a folder or a track file names.
std::vector<std::string> imageFiles(const std::string& path);

// The same, as the image in a drive of the viewer.
std::unique_ptr<DriveImage> openDriveImage(const std::string& path, const OpenOptions& options);

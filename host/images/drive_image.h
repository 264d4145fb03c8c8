#pragma once

#include "host/model/disk_model.h"
#include "host/files/durable_file.h"
#include "host/formats/image_format.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// What a sector write came to: the result code for the BIOS, and for a
// failure of the machine underneath, the text the user is shown at the end.
struct WriteOutcome {
    std::uint8_t result = 0x00;
    std::string hostError;
};

// An image file in a drive: its format's view of the disk, and the locked
// file every write goes to before it counts.
class DriveImage {
public:
    DriveImage(DurableFile file, std::unique_ptr<ImageFormat> format, bool writeProtected, bool keepBackup);

    const std::string& path() const { return file.path(); }
    // Where the untouched image is kept before the first write of a run.
    std::string backupPath() const { return file.backupPath(); }
    std::string_view formatName() const { return format->name(); }
    const ImageFormat& imageFormat() const { return *format; }
    const DiskModel& disk() const { return format->disk(); }
    // The image's own flag, the user's option, or a file or folder we may not write.
    bool writeProtected() const { return !protection.empty(); }
    // Why, and what to do to write it, in one line for the end of a run
    // whose write was refused; empty when the image takes writes.
    const std::string& whyWriteProtected() const { return protection; }

    // Set once a write found an IMAGE.orig of an earlier run and left it.
    const std::string& olderBackupNote() const { return file.olderBackupNote(); }

    // Writes one sector through to the file. On any failure the file and
    // this image stay as they were, except when the file was replaced but
    // could not be synced: then both hold the new sector.
    WriteOutcome writeSector(const SectorWrite& write);

private:
    DurableFile file;
    std::unique_ptr<ImageFormat> format;
    std::string protection;
    bool keepBackup;
};

#pragma once

#include "disk/disk_bios.h"
#include "host/images/drive_image.h"
#include "host/drive/floppy_drive_bios.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The disk BIOS over image files: up to four drives, each answering every
// call as a real drive with that disk in it would, down to the result code
// a damaged or deleted sector gives.
class ImageDiskBios : public DiskBios {
public:
    static constexpr unsigned driveCount = 4;

    // Puts an image in drive 0-3; null empties the drive.
    void insert(unsigned drive, std::unique_ptr<DriveImage> image);
    // The image in a drive, or null.
    const DriveImage* image(unsigned drive) const;
    // Puts a real floppy drive in drive 0-3 in place of an image; its calls
    // go to it, and the initialize of the interface resets its controller
    // where the driver wants that and recalibrates it.
    void insertDrive(unsigned drive, std::unique_ptr<FloppyDriveBios> floppy);

    std::uint8_t call(const BiosCall& call) override;

    // The latest failure of the machine underneath a write (a full disk, a
    // refused rename, a format that cannot hold the write) or why a write
    // was refused as to a protected disk, for the end of the run; empty
    // when none.
    const std::string& lastHostError() const { return hostError; }

private:
    std::uint8_t transfer(const BiosCall& call, DriveImage& image);

    std::array<std::unique_ptr<DriveImage>, driveCount> drives;
    std::array<std::unique_ptr<FloppyDriveBios>, driveCount> floppies;
    std::string hostError;
};

#include "host/images/drive_image.h"

#include "disk/disk_bios.h"

#include <utility>
#include <vector>

DriveImage::DriveImage(DurableFile file, std::unique_ptr<ImageFormat> format, bool writeProtected, bool keepBackup)
    : file(std::move(file)), format(std::move(format)), keepBackup(keepBackup) {
    protectedDisk = writeProtected || this->format->fileWriteProtected() || !this->format->takesWrites() || !this->file.writable();
}

WriteOutcome DriveImage::writeSector(const SectorWrite& write) {
    if (protectedDisk) return {biosResult::notWritable, {}};
    std::string refusal = format->cannotStore(write);
    if (!refusal.empty()) return {biosResult::equipmentCheck, std::move(refusal)};

    std::vector<std::uint8_t> bytes = format->encodeWith(write);
    ReplaceResult replaced = file.replace(bytes, keepBackup);
    switch (replaced.outcome) {
    case ReplaceResult::Outcome::Unchanged:
        return {biosResult::equipmentCheck, std::move(replaced.error)};
    case ReplaceResult::Outcome::ReplacedUnsynced:
        // The file holds the new sector already; the image must say the same.
        format->commit(write, std::move(bytes));
        return {biosResult::equipmentCheck, std::move(replaced.error)};
    case ReplaceResult::Outcome::Replaced:
        break;
    }
    format->commit(write, std::move(bytes));
    return {biosResult::ok, {}};
}

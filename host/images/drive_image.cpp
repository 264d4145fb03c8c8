/*
 * Pairs an open image file with its format's view of the disk. The constructor settles once
 * whether writes are refused and keeps the reason as text, empty meaning writable. A sector write
 * passes that test and the format's own, is encoded into new file contents, replaces the file, and
 * only then is committed to the format's view.
 */
#include "host/images/drive_image.h"

#include "disk/disk_bios.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// "disk.scp" as "disk.d88", for the name of the image to convert it to.
std::string asD88(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot in a folder's name is no extension: in "v1.2/disk" the dot at 2 lies before the slash
    // at 4, so the result is "v1.2/disk.d88".
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (extension ? path.substr(0, dot) : path) + ".d88";
}

}  // namespace

DriveImage::DriveImage(DurableFile file, std::unique_ptr<ImageFormat> format, bool writeProtected, bool keepBackup)
    : file(std::move(file)), format(std::move(format)), keepBackup(keepBackup) {
    // The parameter was moved from above, so the name must come from the member, which this->
    // picks over it.
    const std::string& name = this->file.path();
    if (!this->format->takesWrites())
        protection = name + ": " + std::string(this->format->name()) + " images are only read; n52fd-image convert " +
                     name + " " + asD88(name) + " makes a D88 of it to edit";
    else if (writeProtected)
        protection = name + ": write-protected by --write-protect; run without it to write";
    else if (this->format->fileWriteProtected())
        protection = name + ": the image's own header marks it write-protected; clear that flag to write";
    else if (!this->file.writable())
        protection = name + ": " + this->file.whyReadOnly();
}

WriteOutcome DriveImage::writeSector(const SectorWrite& write) {
    if (writeProtected()) return {biosResult::notWritable, protection};
    std::string refusal = format->cannotStore(write);
    if (!refusal.empty()) return {biosResult::equipmentCheck, std::move(refusal)};

    std::vector<std::uint8_t> bytes = format->encodeWith(write);
    ReplaceResult replaced = file.replace(bytes, keepBackup);
    switch (replaced.outcome) {
    case ReplaceResult::Outcome::Unchanged:
        // Returning before commit keeps the format's view equal to the file, which still has its
        // old contents.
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

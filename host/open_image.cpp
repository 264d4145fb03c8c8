/*
 * Opens a disk image by path: the file is opened, read whole and parsed from memory, then handed
 * with the parsed format to a DriveImage.
 */
#include "host/open_image.h"

#include "host/drive_image.h"
#include "host/durable_file.h"
#include "host/file_system.h"
#include "host/image_error.h"
#include "host/image_format_table.h"
#include "host/memory_image_file.h"

#include <utility>
#include <vector>

namespace {

std::unique_ptr<ImageFormat> readFormat(const std::string& path, std::vector<std::uint8_t> bytes) {
    // The MemoryImageFile is a temporary that ends with this statement; only the format leaves.
    return readImageFile(MemoryImageFile(path, std::move(bytes))).format;
}

}  // namespace

std::unique_ptr<DriveImage> openDriveImage(const std::string& path, const OpenOptions& options) {
    FileSystem& fileSystem = options.fileSystem != nullptr ? *options.fileSystem : realFileSystem();
    // A run that will not write shares the image with other readers.
    const ImageAccess access = options.writeProtect ? ImageAccess::readOnly : ImageAccess::mayWrite;
    DurableFile file = DurableFile::open(path, fileSystem, access);
    // This has to come before file is moved from below.
    std::unique_ptr<ImageFormat> format = readFormat(path, file.readAll());
    return std::make_unique<DriveImage>(std::move(file), std::move(format), options.writeProtect,
                                        options.keepBackup);
}

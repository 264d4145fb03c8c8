#include "host/open_image.h"

#include "host/d88_image.h"
#include "host/drive_image.h"
#include "host/durable_file.h"
#include "host/file_system.h"
#include "host/image_error.h"
#include "host/imd_image.h"
#include "host/raw_image.h"

#include <utility>
#include <vector>

namespace {

std::unique_ptr<ImageFormat> readFormat(const std::string& path, std::vector<std::uint8_t> bytes) {
    // A raw disk's first sector could by chance look like a D88 header; at
    // the raw size only a D88 whose size field says so is taken for one.
    const bool rawSize = bytes.size() == RawImage::fileSize;
    const bool d88 = D88Image::recognizes(bytes) && (!rawSize || D88Image::sizeFieldIsFileSize(bytes));
    if (ImdImage::recognizes(bytes)) {
        if (!d88 && !rawSize) return std::make_unique<ImdImage>(path, std::move(bytes));
        // A D88's name or a raw disk's first sector may start with these
        // four letters too: then only a file that reads whole as IMD is one.
        try {
            return std::make_unique<ImdImage>(path, bytes);
        } catch (const ImageError&) {
            // Not IMD after all: the D88 or raw reading stands.
        }
    }
    if (d88) return std::make_unique<D88Image>(path, std::move(bytes));
    if (rawSize) return std::make_unique<RawImage>(path, std::move(bytes));
    throw imageError(path, "unknown image format: no D88 header, and " + std::to_string(bytes.size()) +
                               " bytes is not the size of a raw N5200 image (1,021,696 bytes)");
}

}  // namespace

std::unique_ptr<DriveImage> openDriveImage(const std::string& path, const OpenOptions& options) {
    FileSystem& fileSystem = options.fileSystem != nullptr ? *options.fileSystem : realFileSystem();
    // A run that will not write shares the image with other readers.
    const ImageAccess access = options.writeProtect ? ImageAccess::readOnly : ImageAccess::mayWrite;
    DurableFile file = DurableFile::open(path, fileSystem, access);
    std::unique_ptr<ImageFormat> format = readFormat(path, file.readAll());
    return std::make_unique<DriveImage>(std::move(file), std::move(format), options.writeProtect,
                                        options.keepBackup);
}

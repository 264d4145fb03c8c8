#include "host/images/open_image.h"

#include "host/formats/descriptor_image_file.h"
#include "host/images/drive_image.h"
#include "host/files/durable_file.h"
#include "host/files/file_system.h"
#include "host/files/image_error.h"
#include "host/formats/image_format_table.h"
#include "host/formats/kryoflux_image.h"

#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// The image as its format reads it. The bytes the open read go whole, by
// move, to the first format that asks for all of them, which keeps them; a
// part (the first bytes that say the format), or the whole file for a
// second format tried after a failed reading, is read from the file again.
class HeldImageFile : public DescriptorImageFile {
public:
    explicit HeldImageFile(DurableFile& file) : DescriptorImageFile(file.path(), file.descriptor()), file(&file) {}
    std::vector<std::uint8_t> readAll() const override { return file->readAll(); }

private:
    DurableFile* file;
};

}  // namespace

std::unique_ptr<DriveImage> openDriveImage(const std::string& path, const OpenOptions& options) {
    FileSystem& fileSystem = options.fileSystem != nullptr ? *options.fileSystem : realFileSystem();
    // A folder of KryoFlux stream files is one capture: one of its track
    // files holds the lock, the set is read track file by track file.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        if (const std::optional<KryoFluxSet> set = findKryoFluxSet(path)) {
            DurableFile file = DurableFile::open(set->files.begin()->second, fileSystem, ImageAccess::readOnly);
            return std::make_unique<DriveImage>(std::move(file), readKryoFluxSet(path), true, options.keepBackup);
        }
    }
    // A run that will not write shares the image with other readers.
    const ImageAccess access = options.writeProtect ? ImageAccess::readOnly : ImageAccess::mayWrite;
    DurableFile file = DurableFile::open(path, fileSystem, access);
    std::unique_ptr<ImageFormat> format = readImageFile(HeldImageFile(file)).format;
    return std::make_unique<DriveImage>(std::move(file), std::move(format), options.writeProtect,
                                        options.keepBackup);
}

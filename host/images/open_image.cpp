#include "host/images/open_image.h"

#include "host/files/file_system.h"
#include "host/files/image_error.h"
#include "host/formats/descriptor_image_file.h"
#include "host/formats/kryoflux_image.h"
#include "host/images/drive_image.h"

#include <optional>
#include <sys/stat.h>
#include <utility>

namespace {

// The image as its format reads it: a part where it lies, through the held
// descriptor, or the whole file through the held file, which then knows
// the bytes a later replace must find still there.
class HeldImageFile : public DescriptorImageFile {
public:
    explicit HeldImageFile(DurableFile& file) : DescriptorImageFile(file.path(), file.descriptor()), file(&file) {}
    std::vector<std::uint8_t> readAll() const override { return file->readAll(); }

private:
    DurableFile* file;
};

}  // namespace

OpenedImage openImage(const std::string& path, const OpenOptions& options) {
    FileSystem& fileSystem = options.fileSystem != nullptr ? *options.fileSystem : realFileSystem();
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        if (const std::optional<KryoFluxSet> set = findKryoFluxSet(path)) {
            DurableFile file = DurableFile::open(set->files.begin()->second, fileSystem, ImageAccess::readOnly);
            return {std::move(file), formatNamed("KryoFlux"), readKryoFluxSet(path)};
        }
    }
    // A run that will not write shares the image with other readers.
    const ImageAccess access = options.writeProtect ? ImageAccess::readOnly : ImageAccess::mayWrite;
    DurableFile file = DurableFile::open(path, fileSystem, access);
    IdentifiedImage read = readImageFile(HeldImageFile(file));
    return {std::move(file), read.entry, std::move(read.format)};
}

std::vector<std::string> imageFiles(const std::string& path) {
    std::optional<KryoFluxSet> set;
    try {
        set = findKryoFluxSet(path);
    } catch (const ImageError&) {
        // A folder that cannot be listed holds no files to name.
    }
    if (!set) return {path};
    std::vector<std::string> files;
    for (const auto& [track, file] : set->files) files.push_back(file);
    return files;
}

std::unique_ptr<DriveImage> openDriveImage(const std::string& path, const OpenOptions& options) {
    OpenedImage opened = openImage(path, options);
    return std::make_unique<DriveImage>(std::move(opened.file), std::move(opened.format), options.writeProtect,
                                        options.keepBackup);
}

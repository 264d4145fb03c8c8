#include "host/images/open_image.h"

#include "host/files/file_system.h"
#include "host/files/file_helpers.h"
#include "host/files/image_error.h"
#include "host/formats/descriptor_image_file.h"
#include "host/formats/kryoflux_image.h"
#include "host/files/image_error.h"
#include "host/images/drive_image.h"

#include <algorithm>
#include <optional>
#include <unistd.h>
#include <vector>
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

// Whether the file's first bytes show a format that is only ever read (a
// flux capture, an archive) and no other: such an image is opened shared
// from the start, so that runs opening it side by side never keep each
// other out while it is read.
bool onlyReadFormatsClaim(const std::string& path) {
    OpenedFile opened = openForReading(path);
    if (opened.fd < 0) return false;
    std::vector<std::uint8_t> start(probeBytes);
    const ssize_t got = ::pread(opened.fd, start.data(), start.size(), 0);
    ::close(opened.fd);
    if (got <= 0) return false;
    start.resize(static_cast<std::size_t>(got));
    const std::vector<const ImageFormatEntry*> claims =
        claimingFormats(start, static_cast<std::uint64_t>(opened.status.st_size));
    return !claims.empty() && std::all_of(claims.begin(), claims.end(),
                                          [](const ImageFormatEntry* entry) { return entry->readOnly; });
}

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
    // A run that will not write shares the image with other readers, and so
    // does every run of an image that is only ever read.
    const bool onlyRead = options.writeProtect || onlyReadFormatsClaim(path);
    const ImageAccess access = onlyRead ? ImageAccess::readOnly : ImageAccess::mayWrite;
    DurableFile file = DurableFile::open(path, fileSystem, access);
    IdentifiedImage read = readImageFile(HeldImageFile(file));
    // An image that may be written is kept from a second run that may write
    // it, and from the readers that hold it now; a capture or an archive is
    // shared with its readers.
    if (!read.format->takesWrites()) file.shareWithReaders();
    else if (!file.heldByReaders().empty()) throw imageError(file.path(), file.heldByReaders());
    else if (onlyRead && !options.writeProtect)
        throw imageError(file.path(), "the image changed while it was being opened");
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

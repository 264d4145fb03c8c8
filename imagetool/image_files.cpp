#include "imagetool/image_files.h"

#include "host/d88_image.h"
#include "host/durable_write.h"
#include "host/file_helpers.h"
#include "host/file_system.h"
#include "host/image_error.h"
#include "host/imd_image.h"
#include "host/printable_text.h"
#include "host/raw_image.h"
#include "imagetool/tool_command_line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Tool errors may be lists of lines: a name in one is escaped here.
std::string reason(const std::string& path, const char* what, int error) {
    return printableText(path) + ": " + what + ": " + std::strerror(error);
}

std::string lowered(std::string_view text) {
    std::string low(text);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return low;
}

// The file's bytes and its kind; an IMD that fails to read where the bytes
// could be something else falls back to that, as n52fd's opening does.
LoadedImage detect(const std::string& path, std::vector<std::uint8_t> bytes) {
    LoadedImage image;
    image.path = path;
    const bool rawSize = bytes.size() == RawImage::fileSize;
    const bool d88 = D88Image::recognizes(bytes) && (!rawSize || D88Image::sizeFieldIsFileSize(bytes));
    if (ImdImage::recognizes(bytes)) {
        image.kind = ImageKind::imd;
        if (!d88 && !rawSize) {
            image.format = std::make_unique<ImdImage>(path, std::move(bytes));
            return image;
        }
        try {
            image.format = std::make_unique<ImdImage>(path, bytes);
            return image;
        } catch (const ImageError&) {
            // Not IMD after all.
        }
    }
    if (d88) {
        image.kind = ImageKind::d88;
        image.format = std::make_unique<D88Image>(path, std::move(bytes));
    } else if (rawSize) {
        image.kind = ImageKind::raw;
        image.format = std::make_unique<RawImage>(path, std::move(bytes));
    } else {
        throw imageError(path, "unknown image format: no D88 or IMD header, and " + std::to_string(bytes.size()) +
                                   " bytes is not the size of a raw N5200 image (1,021,696 bytes)");
    }
    return image;
}

}  // namespace

std::string_view kindName(ImageKind kind) {
    switch (kind) {
    case ImageKind::d88: return "D88";
    case ImageKind::imd: return "IMD";
    case ImageKind::raw: return "raw";
    }
    return "?";
}

LoadedImage readImage(const std::string& path, std::vector<std::uint8_t> bytes) {
    return detect(path, std::move(bytes));
}

LoadedImage loadImage(const std::string& path) {
    OpenedFile opened = openForReading(path);
    refuseUnlessRegular(path, opened);
    const int fd = opened.fd;
    // A reader shares the image with other readers; a run that may write it keeps us out.
    if (realFileSystem().lockShared(fd) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) throw imageError(path, "the image is in use by n52fd");
        throw imageError(path, std::string("cannot lock the image: ") + std::strerror(error));
    }
    std::vector<std::uint8_t> bytes;
    const int error = readWhole(fd, bytes);
    ::close(fd);
    if (error == EFBIG) throw imageError(path, "the file is too large to be a floppy disk image");
    if (error != 0) throw imageError(path, std::string("cannot read: ") + std::strerror(error));
    return detect(path, std::move(bytes));
}

std::optional<ImageKind> kindForName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string extension = lowered(name.substr(dot + 1));
    if (extension == "d88" || extension == "d98") return ImageKind::d88;
    if (extension == "imd") return ImageKind::imd;
    if (extension == "img") return ImageKind::raw;
    return std::nullopt;
}

std::vector<std::uint8_t> encodeRaw(const DiskModel& disk) {
    std::vector<std::uint8_t> file;
    file.reserve(RawImage::fileSize);
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            const TrackRecord* track = disk.track(cylinder, head);
            const std::size_t size = n5200::sectorBytes(cylinder, head);
            const Recording recording = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                const SectorRecord* found = nullptr;
                if (track != nullptr) {
                    for (const SectorRecord& sector : track->sectors) {
                        if (sector.cylinder == cylinder && sector.head == head && sector.record == record &&
                            sector.sizeCode == n5200::sizeCode(cylinder, head) && sector.recording == recording) {
                            found = &sector;
                            break;
                        }
                    }
                }
                const std::size_t start = file.size();
                file.resize(start + size, 0x00);
                if (found != nullptr)
                    std::copy_n(found->data.begin(), std::min(size, found->data.size()),
                                file.begin() + static_cast<std::ptrdiff_t>(start));
            }
        }
    }
    return file;
}

std::vector<std::uint8_t> encodeImage(ImageKind kind, const DiskModel& disk, bool writeProtected,
                                      std::string_view imdHeader) {
    switch (kind) {
    case ImageKind::d88: return encodeD88(disk, writeProtected);
    case ImageKind::imd: return encodeImd(disk, imdHeader);
    case ImageKind::raw: return encodeRaw(disk);
    }
    return {};
}

std::string newImdHeaderLine() {
    std::time_t when = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (*end == '\0' && seconds >= 0) when = static_cast<std::time_t>(seconds);
    }
    return imdHeaderLine(when);
}

void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                     FileSystem& fileSystem) {
    struct stat existing {};
    const bool exists = lstat(path.c_str(), &existing) == 0;
    if (exists && !replace) throw ToolError(printableText(path) + ": the file exists; give --force to replace it");
    if (exists && S_ISDIR(existing.st_mode)) throw ToolError(printableText(path) + ": is a folder");

    // A link given to be replaced stays a link: the file it names is replaced.
    std::string target = path;
    if (exists && S_ISLNK(existing.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) target = resolved;
    }

    // An image n52fd has open is not replaced under it: a writer never shares.
    int heldFd = -1;
    mode_t mode = 0;
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    off_t heldSize = 0;
    if (exists) {
        OpenedFile opened = openForReading(target);
        if (opened.error == 0 && opened.kind != FileKind::regular)
            throw ToolError(printableText(path) + ": not a regular file");
        heldFd = opened.fd;
        if (heldFd >= 0 && fileSystem.lock(heldFd) != 0) {
            const int error = errno;
            ::close(heldFd);
            if (error == EWOULDBLOCK) throw ToolError(printableText(path) + ": the image is in use by n52fd");
            throw ToolError(reason(path, "cannot lock the file", error));
        }
        // A replaced file keeps its own mode.
        mode = opened.status.st_mode & 07777;
        owner = opened.status.st_uid;
        group = opened.status.st_gid;
        heldSize = opened.status.st_size;
    } else {
        // A new file gets the mode any new file would.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    struct HeldLock {
        int fd;
        ~HeldLock() {
            if (fd >= 0) ::close(fd);
        }
    } held{heldFd};
    if (heldFd >= 0) removeUnfinishedWrites(target, heldSize);

    TemporaryFile temporary(fileSystem, target);
    if (temporary.created() != 0) throw ToolError(reason(path, "cannot create a temporary file", temporary.created()));
    int error = temporary.lock();
    if (error == 0) error = temporary.write(bytes);
    if (error != 0) throw ToolError(reason(path, "cannot write", error));
    if ((error = temporary.keep(mode, owner, group)) != 0)
        throw ToolError(reason(path, "cannot set the permissions", error));
    if ((error = temporary.sync()) != 0) throw ToolError(reason(path, "cannot write", error));

    if (exists) {
        if ((error = temporary.renameOver(target)) != 0) throw ToolError(reason(path, "cannot replace the file", error));
    } else if ((error = temporary.takeFreeName(target)) != 0) {
        if (error == EEXIST) throw ToolError(reason(path, "the file appeared while it was being written; nothing replaced", error));
        throw ToolError(reason(path, "cannot name the file", error));
    }

    if (const std::string synced = syncFolder(folderOf(target), fileSystem); !synced.empty())
        throw ToolError(printableText(synced) + " (written, but the file may not survive a crash)");
}

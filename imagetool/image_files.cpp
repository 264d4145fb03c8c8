#include "imagetool/image_files.h"

#include "host/images/open_image.h"
#include "host/files/durable_write.h"
#include "host/files/file_helpers.h"
#include "host/files/file_system.h"
#include "host/files/lock_holder.h"
#include "host/files/image_error.h"
#include "host/files/write_permission.h"
#include "host/formats/imd_image.h"
#include "host/text/printable_text.h"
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

// Bytes in memory that stay where they are, read as a file of them.
class BorrowedImageFile : public ImageFile {
public:
    // Keeps a reference to the path and a view of the bytes, so both must outlive this object;
    // readImage uses it only within one expression.
    BorrowedImageFile(const std::string& path, std::span<const std::uint8_t> bytes) : name(path), contents(bytes) {}

    const std::string& path() const override { return name; }
    std::uint64_t size() const override { return contents.size(); }
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t count) const override {
        // Testing the offset first keeps subspan in range and the subtraction below from wrapping.
        // A read across the end is cut short: of 100 bytes, read(90, 20) gives 10.
        if (offset >= contents.size()) return {};
        const std::span<const std::uint8_t> part =
            contents.subspan(static_cast<std::size_t>(offset)).first(std::min<std::size_t>(count, contents.size() - offset));
        return {part.begin(), part.end()};
    }

private:
    const std::string& name;
    std::span<const std::uint8_t> contents;
};

// An image the table of formats read, under its path.
LoadedImage loadedAs(const std::string& path, IdentifiedImage read) {
    LoadedImage image;
    image.path = path;
    image.entry = read.entry;
    image.format = std::move(read.format);
    return image;
}

}  // namespace

LoadedImage readImage(const std::string& path, std::span<const std::uint8_t> bytes) {
    return loadedAs(path, readImageFile(BorrowedImageFile(path, bytes)));
}

LoadedImage loadImage(const std::string& path) {
    OpenedImage opened = openImage(path, OpenOptions{.writeProtect = true});
    LoadedImage image;
    image.path = path;
    image.entry = opened.entry;
    image.format = std::move(opened.format);
    image.held = std::make_unique<DurableFile>(std::move(opened.file));
    return image;
}

std::string writableExtensions() {
    const std::vector<const ImageFormatEntry*> formats = writableFormats();
    std::string text;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const std::string_view extensions = formats[i]->extensions;
        // Three formats give ".d88, .imd or .img", two give " or " alone. An entry's extensions
        // are parted by spaces and only the first is taken; with no space, find gives npos and
        // substr takes the whole.
        text.append(i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ")
            .append(extensions.substr(0, extensions.find(' ')));
    }
    return text;
}

const ImageFormatEntry& writableFormatForName(const std::string& path, std::string_view orFormat) {
    const ImageFormatEntry* format = formatForName(path);
    if (format == nullptr)
        throw ToolError(printableText(path) + ": unknown image format: name the file " + writableExtensions() +
                        std::string(orFormat));
    if (format->write == nullptr)
        throw ToolError(printableText(path) + ": " + std::string(format->name) + " images are only read; name the file " +
                        writableExtensions() + std::string(orFormat));
    return *format;
}

std::vector<std::uint8_t> encodeImage(const ImageFormatEntry& format, const DiskModel& disk, bool writeProtected,
                                      std::string_view imdHeader) {
    // Asked again here for a format that was not chosen through writableFormatForName; without it
    // the call below would go through a null pointer.
    if (format.write == nullptr) throw ToolError(std::string(format.name) + " images are only read");
    WriteSettings settings;
    settings.writeProtected = writeProtected;
    settings.imdHeader = imdHeader;
    return format.write(disk, settings);
}

std::string newImdHeaderLine() {
    std::time_t when = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // The whole value must be a number that is not negative: "1700000000" is taken, while
        // "12x" and "-5" leave the current time in place.
        if (*end == '\0' && seconds >= 0) when = static_cast<std::time_t>(seconds);
    }
    return imdHeaderLine(when);
}

void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                     FileSystem& fileSystem, const std::function<void()>& beforeNaming) {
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

    // The viewer's rule: a file or folder without any write bit is
    // write-protected, for root too.
    if (const std::string refusal = writeRefusal(fileSystem, target, folderOf(target), path); !refusal.empty())
        throw ToolError(printableText(path) + ": " + printableText(refusal) + "; nothing written");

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
            const std::string inUse = error == EWOULDBLOCK ? inUseMessage(heldFd) : std::string();
            ::close(heldFd);
            if (error == EWOULDBLOCK) throw ToolError(printableText(path) + ": " + inUse);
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
    // What a killed run writing the same name left beside it is at most as
    // large as the file it replaced or the one this run writes.
    const auto largestLeftover = std::max<off_t>(heldSize, static_cast<off_t>(bytes.size()));
    if (heldFd >= 0) removeUnfinishedWrites(target, largestLeftover);

    TemporaryFile temporary(fileSystem, target);
    if (temporary.created() != 0) throw ToolError(reason(path, "cannot create a temporary file", temporary.created()));
    int error = temporary.lock();
    if (error == 0) error = temporary.write(bytes);
    if (error != 0) throw ToolError(reason(path, "cannot write", error));
    if ((error = temporary.keep(mode, owner, group)) != 0)
        throw ToolError(reason(path, "cannot set the permissions", error));
    if ((error = temporary.sync()) != 0) throw ToolError(reason(path, "cannot write", error));
    if (beforeNaming) beforeNaming();

    if (exists) {
        if ((error = temporary.renameOver(target)) != 0) throw ToolError(reason(path, "cannot replace the file", error));
    } else {
        if ((error = temporary.takeFreeName(target)) != 0) {
            if (error == EEXIST)
                throw ToolError(reason(path, "the file appeared while it was being written; nothing replaced", error));
            throw ToolError(reason(path, "cannot name the file", error));
        }
        // A new name has no lock to hold while it is written: what earlier
        // runs left is cleared once this run's file has the name.
        removeUnfinishedWrites(target, largestLeftover);
    }

    if (const std::string synced = syncFolder(folderOf(target), fileSystem); !synced.empty())
        throw ToolError(printableText(synced) + " (written, but the file may not survive a crash)");
}

#include "imagetool/image_files.h"

#include "host/file_system.h"
#include "host/image_error.h"
#include "host/imd_image.h"
#include "host/memory_image_file.h"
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

// The largest file taken for an image, as for n52fd.
constexpr std::size_t largestImage = 64u * 1024 * 1024;

std::string reason(const std::string& path, const char* what, int error) {
    return path + ": " + what + ": " + std::strerror(error);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file's bytes read as the format the table finds in them.
LoadedImage detect(const std::string& path, std::vector<std::uint8_t> bytes) {
    IdentifiedImage read = readImageFile(MemoryImageFile(path, std::move(bytes)));
    LoadedImage image;
    image.path = path;
    image.entry = read.entry;
    image.format = std::move(read.format);
    return image;
}

}  // namespace

LoadedImage readImage(const std::string& path, std::vector<std::uint8_t> bytes) {
    return detect(path, std::move(bytes));
}

LoadedImage loadImage(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) throw imageError(path, std::string("cannot open: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) throw imageError(path, "not a regular file");
    if (static_cast<std::size_t>(status.st_size) > largestImage)
        throw imageError(path, "the file is too large to be a floppy disk image");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw imageError(path, std::string("cannot open: ") + std::strerror(errno));
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw imageError(path, std::string("cannot read: ") + std::strerror(errno));
    return detect(path, std::move(bytes));
}

std::string writableExtensions() {
    const std::vector<const ImageFormatEntry*> formats = writableFormats();
    std::string text;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const std::string_view extensions = formats[i]->extensions;
        text.append(i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ")
            .append(extensions.substr(0, extensions.find(' ')));
    }
    return text;
}

const ImageFormatEntry& writableFormatForName(const std::string& path, std::string_view orFormat) {
    const ImageFormatEntry* format = formatForName(path);
    if (format == nullptr)
        throw ToolError(path + ": unknown image format: name the file " + writableExtensions() + std::string(orFormat));
    if (format->write == nullptr)
        throw ToolError(path + ": " + std::string(format->name) + " images are only read; name the file " +
                        writableExtensions() + std::string(orFormat));
    return *format;
}

std::vector<std::uint8_t> encodeImage(const ImageFormatEntry& format, const DiskModel& disk, bool writeProtected,
                                      std::string_view imdHeader) {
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
        if (*end == '\0' && seconds >= 0) when = static_cast<std::time_t>(seconds);
    }
    return imdHeaderLine(when);
}

void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                     FileSystem& fileSystem) {
    struct stat existing {};
    const bool exists = lstat(path.c_str(), &existing) == 0;
    if (exists && !replace) throw ToolError(path + ": the file exists; give --force to replace it");
    if (exists && S_ISDIR(existing.st_mode)) throw ToolError(path + ": is a folder");

    // A link given to be replaced stays a link: the file it names is replaced.
    std::string target = path;
    if (exists && S_ISLNK(existing.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) target = resolved;
    }

    // An image n52fd has open is not replaced under it.
    int heldFd = -1;
    if (exists) {
        heldFd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (heldFd >= 0 && fileSystem.lock(heldFd) != 0) {
            const int error = errno;
            ::close(heldFd);
            if (error == EWOULDBLOCK) throw ToolError(path + ": the image is in use by n52fd");
            throw ToolError(reason(path, "cannot lock the file", error));
        }
    }
    auto release = [&heldFd] {
        if (heldFd >= 0) ::close(heldFd);
        heldFd = -1;
    };

    std::string temporary = target + ".n52fd-XXXXXX";
    const int fd = fileSystem.createTemporary(temporary.data());
    if (fd < 0) {
        const int error = errno;
        release();
        throw ToolError(reason(path, "cannot create a temporary file", error));
    }
    auto abandon = [&](const char* what, int error) {
        ::close(fd);
        fileSystem.unlink(temporary.c_str());
        release();
        throw ToolError(reason(path, what, error));
    };

    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = fileSystem.write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) abandon("cannot write", errno);
        if (written == 0) abandon("cannot write", ENOSPC);
        done += static_cast<std::size_t>(written);
    }
    // A new file gets the mode any new file would; a replaced one keeps its own.
    mode_t mode = 0;
    if (exists && stat(target.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) abandon("cannot set the permissions", errno);
    if (fileSystem.sync(fd) != 0) abandon("cannot write", errno);

    if (exists) {
        if (fileSystem.rename(temporary.c_str(), target.c_str()) != 0) abandon("cannot replace the file", errno);
    } else if (fileSystem.renameNoReplace(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST) abandon("the file appeared while it was being written; nothing replaced", error);
        // Where the file system has no such rename, a hard link takes the
        // name only if it is still free.
        if (error != EINVAL && error != ENOSYS && error != ENOTSUP) abandon("cannot name the file", error);
        if (fileSystem.link(temporary.c_str(), target.c_str()) != 0) abandon("cannot name the file", errno);
        fileSystem.unlink(temporary.c_str());
    }
    ::close(fd);
    release();

    const int folderFd = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || fileSystem.sync(folderFd) != 0) {
        const int error = errno;
        if (folderFd >= 0) ::close(folderFd);
        throw ToolError(
            reason(folderOf(target), "written, but cannot sync the folder (the file may not survive a crash)", error));
    }
    ::close(folderFd);
}

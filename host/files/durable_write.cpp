/*
 * Writes new contents to a temporary file beside a target, moves it onto the target's name, and
 * clears away temporary files that killed runs left. A caller makes a TemporaryFile, checks
 * created(), then calls lock, write, keep and sync before renameOver or takeFreeName. Taking a
 * name sets named, which stops the destructor from unlinking the file; syncFolder afterwards makes
 * the rename itself last through a crash. The lock on a temporary file is also what makes
 * removeUnfinishedWrites in another run leave it alone.
 */
#include "host/files/durable_write.h"

#include "host/files/file_helpers.h"
#include "host/files/file_system.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::string_view unfinishedMarker = ".n52fd-unfinished-";
// mkstemp needs a template that ends in six X's, so this count cannot be changed freely.
constexpr std::size_t randomPart = 6;

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool isMkstempCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The length test goes first and keeps the later substr calls in range. For target "a.d88" an
// entry must have 5 + 18 + 6 = 29 characters.
bool isUnfinishedWriteOf(std::string_view entry, std::string_view target) {
    if (entry.size() != target.size() + unfinishedMarker.size() + randomPart) return false;
    if (entry.substr(0, target.size()) != target) return false;
    if (entry.substr(target.size(), unfinishedMarker.size()) != unfinishedMarker) return false;
    for (const char c : entry.substr(target.size() + unfinishedMarker.size()))
        if (!isMkstempCharacter(c)) return false;
    return true;
}

}  // namespace

std::string unfinishedWritePattern(const std::string& target) {
    return target + std::string(unfinishedMarker) + std::string(randomPart, 'X');
}

void removeUnfinishedWrites(const std::string& target, off_t limit) {
    const std::string folder = folderOf(target);
    const std::string name = nameOf(target);
    // Clearing is best effort: a folder that cannot be listed keeps its leftovers and the caller
    // is not told.
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        if (!isUnfinishedWriteOf(entry->d_name, name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps a FIFO of that name
        // from hanging the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat found {};
        struct stat named {};
        // Still the file looked at, by name, when it goes; a file of another
        // name too (a second link) is someone's.
        if (fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && found.st_nlink == 1 && found.st_size <= limit &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 && named.st_ino == found.st_ino &&
            named.st_dev == found.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
    closedir(listing);
}

std::string syncFolder(const std::string& folder, FileSystem& fileSystem) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Counts only when the open failed; otherwise the result of the sync replaces it.
    int error = errno;
    if (folderFd >= 0) {
        const int result = fileSystem.sync(folderFd);
        error = result == 0 ? 0 : errno;
        ::close(folderFd);
    }
    if (error != 0) return folder + ": cannot sync the folder: " + std::strerror(error);
    return {};
}

TemporaryFile::TemporaryFile(FileSystem& fileSystem, const std::string& target)
    : fileSystem(&fileSystem), name(unfinishedWritePattern(target)) {
    // mkstemp writes its characters over the X's in place, so name is the real path from here on.
    fd = fileSystem.createTemporary(name.data());
    if (fd < 0) {
        createError = errno;
        return;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

TemporaryFile::~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    // After a failed create there is nothing to remove, and once named is set the temporary name
    // is already gone.
    if (createError == 0 && !named) fileSystem->unlink(name.c_str());
}

int TemporaryFile::lock() { return fileSystem->lock(fd) == 0 ? 0 : errno; }

int TemporaryFile::write(std::span<const std::uint8_t> bytes) { return writeAll(*fileSystem, fd, bytes); }

int TemporaryFile::keep(mode_t mode, uid_t owner, gid_t group) {
    // An owner of -1 means leave it alone, so the second call tries the group by itself.
    if (fchown(fd, owner, group) != 0 && fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        // Neither is ours to give away: the new file stays with us.
    }
    return fchmod(fd, mode) == 0 ? 0 : errno;
}

int TemporaryFile::sync() { return fileSystem->sync(fd) == 0 ? 0 : errno; }

int TemporaryFile::renameOver(const std::string& target) {
    if (fileSystem->rename(name.c_str(), target.c_str()) != 0) return errno;
    named = true;
    return 0;
}

int TemporaryFile::takeFreeName(const std::string& target) {
    if (fileSystem->renameNoReplace(name.c_str(), target.c_str()) == 0) {
        named = true;
        return 0;
    }
    const int error = errno;
    // These errors mean this kind of rename is not supported here; any other, EEXIST included, is
    // the final answer.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
    // Where the file system has no such rename, a hard link takes the name
    // only if it is still free.
    if (fileSystem->link(name.c_str(), target.c_str()) == 0) {
        // The link gave the inode a second name, so dropping the temporary one leaves the file
        // under target alone.
        fileSystem->unlink(name.c_str());
        named = true;
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // Nor hard links: the name is free as just seen, and the locks keep
    // other n52fds away from it.
    struct stat existing {};
    if (lstat(target.c_str(), &existing) == 0) return EEXIST;
    return renameOver(target);
}

// The -1 left behind keeps the destructor from closing the descriptor, which would let go of the
// lock.
int TemporaryFile::release() { return std::exchange(fd, -1); }

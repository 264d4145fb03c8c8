#include "host/durable_file.h"

#include "host/file_system.h"
#include "host/image_error.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The largest file taken for an image: far beyond any floppy, even a file of
// many D88 disks, yet small enough to hold in memory.
constexpr off_t largestImage = 64L * 1024 * 1024;

// How often the open retries when the path changed inode under it.
constexpr int openAttempts = 8;

// SIGTERM, SIGHUP and SIGINT wait while the image is being replaced, so a
// signal cannot stop the program with a temporary file half-way.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGHUP);
        sigaddset(&blocked, SIGINT);
        sigprocmask(SIG_BLOCK, &blocked, &previous);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous;
};

// A temporary file of ours is the image's (or its backup's) name, ".n52fd-"
// and the six characters mkstemp chose.
bool isOurTemporary(const std::string& entry, const std::string& image) {
    constexpr std::string_view marker = ".n52fd-";
    for (const std::string& base : {image, image + ".orig"}) {
        if (entry.size() == base.size() + marker.size() + 6 && entry.compare(0, base.size(), base) == 0 &&
            entry.compare(base.size(), marker.size(), marker) == 0)
            return true;
    }
    return false;
}

// While we hold the image's lock no other n52fd is writing it, so a
// temporary file beside it was left by a run that was killed mid-write.
// One still locked by someone is left alone all the same.
void removeStaleTemporaries(const std::string& folder, const std::string& realPath) {
    const std::string image = realPath.substr(realPath.find_last_of('/') + 1);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (!isOurTemporary(name, image)) continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (fd < 0) continue;
        struct stat found {};
        if (fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    closedir(listing);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writes every byte or fails with errno set; a write that moves nothing
// counts as a full disk.
bool writeAll(FileSystem& fileSystem, int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = fileSystem.write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Reads the whole file from its start or fails with errno set.
bool readWhole(int fd, std::vector<std::uint8_t>& bytes) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    if (status.st_size > largestImage) {
        errno = EFBIG;
        return false;
    }
    bytes.assign(static_cast<std::size_t>(status.st_size), 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The file shrank since fstat: take what is there.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return true;
}

}  // namespace

DurableFile::DurableFile(FileSystem& fileSystem, std::string displayPath, std::string realPath)
    : fileSystem(&fileSystem),
      displayPath(std::move(displayPath)),
      realPath(std::move(realPath)),
      folder(folderOf(this->realPath)) {}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : fileSystem(other.fileSystem),
      displayPath(std::move(other.displayPath)),
      realPath(std::move(other.realPath)),
      folder(std::move(other.folder)),
      fd(std::exchange(other.fd, -1)),
      mode(other.mode),
      owner(other.owner),
      group(other.group),
      canWrite(other.canWrite),
      backupKept(other.backupKept) {}

DurableFile::~DurableFile() {
    if (fd >= 0) ::close(fd);
}

DurableFile DurableFile::open(const std::string& path, FileSystem& fileSystem) {
    // A link is followed once, so the replace lands on the file it names and
    // the link stays a link.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        throw imageError(path, std::string("cannot open: ") + std::strerror(errno));
    DurableFile file(fileSystem, path, resolved);

    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        const int fd = ::open(file.realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) throw imageError(path, std::string("cannot open: ") + std::strerror(errno));
        struct stat opened {};
        if (fstat(fd, &opened) != 0) {
            const int error = errno;
            ::close(fd);
            throw imageError(path, std::string("cannot open: ") + std::strerror(error));
        }
        if (!S_ISREG(opened.st_mode)) {
            ::close(fd);
            throw imageError(path, "not a regular file");
        }
        if (fileSystem.lock(fd) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) throw imageError(path, "the image is in use by another n52fd");
            throw imageError(path, std::string("cannot lock the image: ") + std::strerror(error));
        }
        // Another n52fd may have renamed a new image into place between our
        // open and our lock; then the lock guards a file nobody will see.
        struct stat named {};
        if (stat(file.realPath.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            ::close(fd);
            continue;
        }
        file.fd = fd;
        file.mode = opened.st_mode & 07777;
        file.owner = opened.st_uid;
        file.group = opened.st_gid;
        file.canWrite = fileSystem.access(file.realPath.c_str(), W_OK) == 0 &&
                        fileSystem.access(file.folder.c_str(), W_OK | X_OK) == 0;
        if (file.canWrite) removeStaleTemporaries(file.folder, file.realPath);
        return file;
    }
    throw imageError(path, "the image keeps changing while it is being opened");
}

std::vector<std::uint8_t> DurableFile::readAll() const {
    std::vector<std::uint8_t> bytes;
    if (!readWhole(fd, bytes)) {
        if (errno == EFBIG) throw imageError(displayPath, "the file is too large to be a floppy disk image");
        throw imageError(displayPath, std::string("cannot read: ") + std::strerror(errno));
    }
    return bytes;
}

std::string DurableFile::failure(const std::string& file, const char* what, int error) const {
    return file + ": " + what + ": " + std::strerror(error);
}

std::string DurableFile::syncFolder() {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return failure(folder, "cannot sync the folder", errno);
    const int result = fileSystem->sync(folderFd);
    const int error = errno;
    ::close(folderFd);
    if (result != 0) return failure(folder, "cannot sync the folder", error);
    return {};
}

ReplaceResult DurableFile::replace(std::span<const std::uint8_t> bytes, bool keepBackup) {
    using Outcome = ReplaceResult::Outcome;
    SignalBlock signalsWait;

    std::string temporary = realPath + ".n52fd-XXXXXX";
    const int temporaryFd = fileSystem->createTemporary(temporary.data());
    if (temporaryFd < 0) return {Outcome::Unchanged, failure(displayPath, "cannot create a temporary file", errno)};
    fcntl(temporaryFd, F_SETFD, FD_CLOEXEC);

    // Any failure before the rename drops the temporary file; the image was
    // never touched.
    auto abandon = [&](const std::string& error) {
        ::close(temporaryFd);
        fileSystem->unlink(temporary.c_str());
        return ReplaceResult{Outcome::Unchanged, error};
    };

    // Locked before it takes the image's name, so no other n52fd gets in
    // between the rename and our letting go of the old inode.
    if (fileSystem->lock(temporaryFd) != 0)
        return abandon(failure(displayPath, "cannot lock the new image", errno));
    if (!writeAll(*fileSystem, temporaryFd, bytes))
        return abandon(failure(displayPath, "cannot write the image", errno));
    // The owner may only be kept by root, the group by its members, the mode
    // always. The owner goes first, since changing it clears set-id bits.
    if (fchown(temporaryFd, owner, group) != 0 && fchown(temporaryFd, static_cast<uid_t>(-1), group) != 0) {
        // Neither is ours to give away: the new file stays with us.
    }
    if (fchmod(temporaryFd, mode) != 0)
        return abandon(failure(displayPath, "cannot keep the image's permissions", errno));
    if (fileSystem->sync(temporaryFd) != 0) return abandon(failure(displayPath, "cannot write the image", errno));

    if (keepBackup && !backupKept) {
        const std::string error = keepOriginal();
        if (!error.empty()) return abandon(error);
    }

    if (fileSystem->rename(temporary.c_str(), realPath.c_str()) != 0)
        return abandon(failure(displayPath, "cannot replace the image", errno));

    // The old inode's lock goes only now that the new one holds the name.
    ::close(fd);
    fd = temporaryFd;

    const std::string error = syncFolder();
    if (!error.empty()) return {Outcome::ReplacedUnsynced, error + " (the write may not survive a crash)"};
    return {Outcome::Replaced, {}};
}

// Keeps the image as it was before this run's first write. A hard link costs
// nothing and the replace never touches that inode; where the file system
// has no hard links, a synced copy takes its place. An existing backup is
// never overwritten: it holds an older original still.
std::string DurableFile::keepOriginal() {
    const std::string backup = backupPath();
    if (fileSystem->link(realPath.c_str(), backup.c_str()) == 0) {
        const std::string error = syncFolder();
        if (!error.empty()) return error;
        backupKept = true;
        return {};
    }
    if (errno == EEXIST) {
        backupKept = true;
        return {};
    }
    return copyOriginal();
}

std::string DurableFile::copyOriginal() {
    const std::string backup = backupPath();
    std::vector<std::uint8_t> original;
    if (!readWhole(fd, original)) return failure(displayPath, "cannot read the image to keep it", errno);

    std::string temporary = backup + ".n52fd-XXXXXX";
    const int copyFd = fileSystem->createTemporary(temporary.data());
    if (copyFd < 0) return failure(backup, "cannot keep the original image", errno);
    auto abandon = [&](int error) {
        ::close(copyFd);
        fileSystem->unlink(temporary.c_str());
        return failure(backup, "cannot keep the original image", error);
    };
    if (!writeAll(*fileSystem, copyFd, original)) return abandon(errno);
    if (fchmod(copyFd, mode) != 0) return abandon(errno);
    if (fileSystem->sync(copyFd) != 0) return abandon(errno);

    // The copy takes the backup's name only if nothing has it yet.
    if (fileSystem->renameNoReplace(temporary.c_str(), backup.c_str()) != 0) {
        const int error = errno;
        struct stat existing {};
        const bool backupThere = error == EEXIST || lstat(backup.c_str(), &existing) == 0;
        if (backupThere) {
            ::close(copyFd);
            fileSystem->unlink(temporary.c_str());
            backupKept = true;
            return {};
        }
        // File systems without the no-replace rename: the name is free, as
        // just seen, and the lock keeps other n52fds away.
        if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return abandon(error);
        if (fileSystem->rename(temporary.c_str(), backup.c_str()) != 0) return abandon(errno);
    }
    ::close(copyFd);
    const std::string error = syncFolder();
    if (!error.empty()) return error;
    backupKept = true;
    return {};
}

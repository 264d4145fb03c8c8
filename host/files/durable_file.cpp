#include "host/files/durable_file.h"

#include "host/files/durable_write.h"
#include "host/files/file_helpers.h"
#include "host/files/file_system.h"
#include "host/files/image_error.h"
#include "host/files/lock_holder.h"
#include "host/files/write_permission.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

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

// A fingerprint of the bytes, to notice that another program changed them;
// nobody chooses bytes against it, so eight bytes a step mixed in by one
// multiply are enough (each step is one-to-one, so any one word changed
// changes the result).
std::size_t hashOf(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0x9E3779B97F4A7C15u ^ bytes.size();
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
    }
    for (; at < bytes.size(); ++at) hash = (hash ^ bytes[at]) * 0x100000001B3u;
    return static_cast<std::size_t>(hash);
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What stands at a backup's name, for the message when it is not a backup.
std::string whatIsAt(const std::string& path) {
    struct stat found {};
    if (lstat(path.c_str(), &found) != 0) return std::strerror(errno);
    if (S_ISLNK(found.st_mode)) {
        struct stat target {};
        if (stat(path.c_str(), &target) != 0) return "it is a dangling symbolic link";
        return "it is a symbolic link, not a file of its own";
    }
    return "it is " + std::string(fileKindName(fileKindOf(found))) + ", not a file";
}

// An existing backup counts only as a regular file of its own.
bool isKeptBackup(const std::string& path) {
    struct stat found {};
    return lstat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode);
}

}  // namespace

// Why a run may not write the file it opened, and what would let it.
// No write bit at all means read-only on purpose, whoever runs.
std::string DurableFile::whyNotWritable(const DurableFile& file, ImageAccess access, FileSystem& fileSystem) {
    if (access == ImageAccess::readOnly) return "it is open for reading only";
    return writeRefusal(fileSystem, file.realPath, file.folder, file.displayPath);
}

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
      readOnlyReason(std::move(other.readOnlyReason)),
      readersHoldIt(std::move(other.readersHoldIt)),
      backupKept(other.backupKept),
      olderBackup(std::move(other.olderBackup)),
      leftoversCleared(other.leftoversCleared),
      known(other.known) {}

DurableFile::~DurableFile() {
    if (fd >= 0) ::close(fd);
}

DurableFile DurableFile::open(const std::string& path, FileSystem& fileSystem, ImageAccess access) {
    // A link is followed once, so the replace lands on the file it names and
    // the link stays a link.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        throw imageError(path, std::string("cannot open: ") + std::strerror(errno));
    DurableFile file(fileSystem, path, resolved);

    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        OpenedFile opened = openForReading(file.realPath);
        refuseUnlessRegular(path, opened);
        const int fd = opened.fd;
        int locked = access == ImageAccess::readOnly ? fileSystem.lockShared(fd) : fileSystem.lock(fd);
        // Held by readers: shared with them for now, in case the image turns
        // out to be one that is only ever read; one that may be written is
        // refused by the opener once its format is known.
        std::string readersHoldIt;
        if (locked != 0 && errno == EWOULDBLOCK && access == ImageAccess::mayWrite) {
            readersHoldIt = inUseMessage(fd);
            locked = fileSystem.lockShared(fd);
        }
        if (locked != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                const std::string inUse = readersHoldIt.empty() ? inUseMessage(fd) : readersHoldIt;
                ::close(fd);
                throw imageError(path, inUse);
            }
            ::close(fd);
            throw imageError(path, std::string("cannot lock the image: ") + std::strerror(error));
        }
        // Another n52fd may have renamed a new image into place between our
        // open and our lock; then the lock guards a file nobody will see.
        struct stat named {};
        if (stat(file.realPath.c_str(), &named) != 0 || named.st_dev != opened.status.st_dev ||
            named.st_ino != opened.status.st_ino) {
            ::close(fd);
            continue;
        }
        file.fd = fd;
        file.mode = opened.status.st_mode & 07777;
        file.owner = opened.status.st_uid;
        file.group = opened.status.st_gid;
        file.readersHoldIt = readersHoldIt;
        file.readOnlyReason = readersHoldIt.empty() ? whyNotWritable(file, access, fileSystem) : readersHoldIt;
        // Until the bytes are read whole, the file is known by its place,
        // size and time alone.
        file.known = {opened.status.st_dev, opened.status.st_ino, opened.status.st_size, opened.status.st_mtim, 0, false};
        return file;
    }
    throw imageError(path, "the image keeps changing while it is being opened");
}

void DurableFile::shareWithReaders() {
    // A lock turned from exclusive to shared is let go and taken again; a
    // writer that slips in between leaves this run without one, which a
    // run that never writes can do without.
    if (fd >= 0 && readersHoldIt.empty()) fileSystem->lockShared(fd);
}

std::vector<std::uint8_t> DurableFile::readAll() {
    std::vector<std::uint8_t> bytes;
    if (const int error = readWhole(fd, bytes); error != 0) {
        if (error == EFBIG) throw imageError(displayPath, "the file is too large to be a floppy disk image");
        throw imageError(displayPath, std::string("cannot read: ") + std::strerror(error));
    }
    // What a later replace holds the file against: these bytes, as read.
    struct stat afterRead {};
    fstat(fd, &afterRead);
    known = {afterRead.st_dev, afterRead.st_ino, afterRead.st_size, afterRead.st_mtim, hashOf(bytes), true};
    return bytes;
}

std::string DurableFile::failure(const std::string& file, const char* what, int error) const {
    return file + ": " + what + ": " + std::strerror(error);
}

// Another program may have replaced, rewritten or cut the image while this
// run had it: then its copy must not be put back over theirs.
std::string DurableFile::changedSinceRead() {
    std::string change;
    struct stat named {};
    struct stat held {};
    if (stat(realPath.c_str(), &named) != 0) {
        change = "it is gone from its folder";
    } else if (named.st_dev != known.device || named.st_ino != known.inode) {
        change = "another file has taken its name";
    } else if (fstat(fd, &held) != 0) {
        change = std::string("it cannot be looked at: ") + std::strerror(errno);
    } else if (held.st_size != known.size) {
        change = "its size went from " + std::to_string(known.size) + " to " + std::to_string(held.st_size) +
                 " bytes";
    } else if (!sameTime(held.st_mtim, known.modified)) {
        change = "it was written to";
    } else if (known.hashKnown) {
        std::vector<std::uint8_t> now;
        if (const int error = readWhole(fd, now); error != 0)
            change = std::string("it cannot be read again: ") + std::strerror(error);
        else if (hashOf(now) != known.hash)
            change = "its bytes are not the ones read";
    }
    if (change.empty()) return {};
    return displayPath + ": the image changed after n52fd read it (" + change + "); nothing was written";
}

ReplaceResult DurableFile::replace(std::span<const std::uint8_t> bytes, bool keepBackup) {
    using Outcome = ReplaceResult::Outcome;
    SignalBlock signalsWait;

    if (std::string changed = changedSinceRead(); !changed.empty()) return {Outcome::Unchanged, std::move(changed)};
    // Only a run about to write the image clears what a killed one left.
    if (!leftoversCleared) {
        removeUnfinishedWrites(realPath, known.size);
        leftoversCleared = true;
    }

    // Any failure before the rename drops the temporary file; the image was
    // never touched.
    TemporaryFile temporary(*fileSystem, realPath);
    if (temporary.created() != 0)
        return {Outcome::Unchanged, failure(displayPath, "cannot create a temporary file", temporary.created())};
    // Locked before it takes the image's name, so no other n52fd gets in
    // between the rename and our letting go of the old inode.
    if (const int error = temporary.lock(); error != 0)
        return {Outcome::Unchanged, failure(displayPath, "cannot lock the new image", error)};
    if (const int error = temporary.write(bytes); error != 0)
        return {Outcome::Unchanged, failure(displayPath, "cannot write the image", error)};
    if (const int error = temporary.keep(mode, owner, group); error != 0)
        return {Outcome::Unchanged, failure(displayPath, "cannot keep the image's permissions", error)};
    if (const int error = temporary.sync(); error != 0)
        return {Outcome::Unchanged, failure(displayPath, "cannot write the image", error)};

    if (keepBackup && !backupKept) {
        std::string error = keepOriginal();
        if (!error.empty()) return {Outcome::Unchanged, std::move(error)};
    }

    if (const int error = temporary.renameOver(realPath); error != 0)
        return {Outcome::Unchanged, failure(displayPath, "cannot replace the image", error)};

    // The old inode's lock goes only now that the new one holds the name.
    ::close(fd);
    fd = temporary.release();
    struct stat written {};
    fstat(fd, &written);
    known = {written.st_dev, written.st_ino, written.st_size, written.st_mtim, hashOf(bytes), true};

    const std::string error = syncFolder(folder, *fileSystem);
    if (!error.empty()) return {Outcome::ReplacedUnsynced, error + " (the write may not survive a crash)"};
    return {Outcome::Replaced, {}};
}

// Keeps the image as this run read it, before its first write. A hard link
// to the very file held open costs nothing, and the replace never touches
// that inode; where the file system has no hard links, a synced copy of the
// bytes read takes its place. An existing backup is never overwritten: it
// holds an older original still.
std::string DurableFile::keepOriginal() {
    const std::string backup = backupPath();
    const std::string held = "/proc/self/fd/" + std::to_string(fd);
    if (fileSystem->link(held.c_str(), backup.c_str()) == 0) {
        const std::string error = syncFolder(folder, *fileSystem);
        if (!error.empty()) return error;
        backupKept = true;
        return {};
    }
    if (errno == EEXIST) {
        if (!isKeptBackup(backup)) return backup + ": cannot keep the original image: " + whatIsAt(backup);
        keepOlderBackup(backup);
        return {};
    }
    return copyOriginal();
}

// An earlier run's backup is never overwritten, but nobody should take it
// for this run's original without being told.
void DurableFile::keepOlderBackup(const std::string& backup) {
    backupKept = true;
    struct stat kept {};
    char date[32] = "of unknown date";
    if (stat(backup.c_str(), &kept) == 0) {
        std::tm local{};
        if (localtime_r(&kept.st_mtim.tv_sec, &local) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    }
    olderBackup = backup + " is older than this run (" + date +
                  ") and was left as it was: it holds the image an earlier run found, not the one this run changed";
}

std::string DurableFile::copyOriginal() {
    const std::string backup = backupPath();
    std::vector<std::uint8_t> original;
    if (const int error = readWhole(fd, original); error != 0)
        return failure(displayPath, "cannot read the image to keep it", error);

    TemporaryFile copy(*fileSystem, realPath);
    if (copy.created() != 0) return failure(backup, "cannot keep the original image", copy.created());
    int error = copy.lock();
    if (error == 0) error = copy.write(original);
    if (error == 0) error = copy.keep(mode, owner, group);
    if (error == 0) error = copy.sync();
    if (error != 0) return failure(backup, "cannot keep the original image", error);

    // The copy takes the backup's name only if nothing has it yet.
    error = copy.takeFreeName(backup);
    if (error == EEXIST) {
        if (!isKeptBackup(backup)) return backup + ": cannot keep the original image: " + whatIsAt(backup);
        keepOlderBackup(backup);
        return {};
    }
    if (error != 0) return failure(backup, "cannot keep the original image", error);
    if (std::string synced = syncFolder(folder, *fileSystem); !synced.empty()) return synced;
    backupKept = true;
    return {};
}

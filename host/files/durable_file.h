#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

class FileSystem;

// What a replace did to the file on disk.
struct ReplaceResult {
    enum class Outcome {
        Unchanged,         // the file still holds what it held before
        Replaced,          // the file holds the new bytes, safely on the disk
        ReplacedUnsynced,  // the file holds the new bytes, but the folder could not be synced
    };
    Outcome outcome = Outcome::Unchanged;
    std::string error;  // "FILE: what failed: reason", empty when replaced
};

// How an image is held: a run that may write it keeps every other n52fd
// out; runs that only read it share it with each other.
enum class ImageAccess { mayWrite, readOnly };

// An image file held open and locked for the whole run. A replace never
// writes into the file: the new bytes go to a temporary file beside it,
// which is synced and renamed over the image, so a crash at any moment
// leaves either the old image or the new one. The lock moves to the new
// inode with the rename, so a second n52fd is kept out all the time.
class DurableFile {
public:
    // Opens and locks the file; throws ImageError when it is missing, not a
    // regular file, or in use by another run or program. Never blocks: a
    // FIFO, a device or a socket is refused at once. Nothing is read yet:
    // a format reads the whole file or the parts it needs.
    static DurableFile open(const std::string& path, FileSystem& fileSystem,
                            ImageAccess access = ImageAccess::mayWrite);

    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&&) = delete;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile();

    const std::string& path() const { return displayPath; }
    // Where the untouched image is kept before the first write of a run.
    std::string backupPath() const { return realPath + ".orig"; }
    // False when the file or its folder did not allow writing at open: no
    // write permission for us, or no write permission bit at all (which
    // holds for root too), or the image held read-only.
    bool writable() const { return readOnlyReason.empty(); }
    // Why not, and what would make it writable: "it has no write
    // permission bit; chmod u+w disk.d88 makes it writable"; empty when it is.
    const std::string& whyReadOnly() const { return readOnlyReason; }
    // Other runs held the image for reading when a run that may write it
    // opened it: this one shares it with them and may not write it, and
    // this says who holds it ("the image is in use by ..."). Empty otherwise.
    const std::string& heldByReaders() const { return readersHoldIt; }
    // Lets other readers in: for an image found to be one that is only ever
    // read, whatever the run asked for.
    void shareWithReaders();

    // The file's bytes, read whole (too large a file throws ImageError).
    // A replace holds the file against the bytes the last call read.
    std::vector<std::uint8_t> readAll();
    // The open file, for reading a part of it where it lies.
    int descriptor() const { return fd; }

    // Puts bytes in place of the file's contents, but only while the file at
    // the path is still the one this run read or last wrote: same file, size,
    // modification time and bytes; otherwise nothing is written and the
    // error says what changed. With keepBackup, the first replace of a run
    // first keeps the untouched file as backupPath(), unless a regular file
    // is there already; a backup that cannot be kept stops the replace.
    // SIGTERM, SIGHUP and SIGINT wait until it is done.
    ReplaceResult replace(std::span<const std::uint8_t> bytes, bool keepBackup);

    // When a replace found backupPath() there already and left it, which
    // holds an older image than this run read: one line for the end of the
    // run, with the backup's date. Empty otherwise.
    const std::string& olderBackupNote() const { return olderBackup; }

private:
    // What the file was when this run last read or wrote it.
    struct Fingerprint {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        std::size_t hash = 0;
        bool hashKnown = false;  // the bytes were read whole
    };

    DurableFile(FileSystem& fileSystem, std::string displayPath, std::string realPath);
    static std::string whyNotWritable(const DurableFile& file, ImageAccess access, FileSystem& fileSystem);

    std::string changedSinceRead();
    std::string keepOriginal();
    std::string copyOriginal();
    void keepOlderBackup(const std::string& backup);
    std::string failure(const std::string& file, const char* what, int error) const;

    FileSystem* fileSystem;
    std::string displayPath;
    std::string realPath;
    std::string folder;
    int fd = -1;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string readOnlyReason;
    std::string readersHoldIt;
    bool backupKept = false;
    std::string olderBackup;
    bool leftoversCleared = false;
    Fingerprint known;
};

#pragma once

#include <cstdint>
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

// An image file held open and locked for the whole run. A replace never
// writes into the file: the new bytes go to a temporary file beside it,
// which is synced and renamed over the image, so a crash at any moment
// leaves either the old image or the new one. The lock moves to the new
// inode with the rename, so a second n52fd is kept out all the time.
class DurableFile {
public:
    // Opens and locks the file; throws ImageError when it is missing, not a
    // regular file, unreadable or in use by another n52fd.
    static DurableFile open(const std::string& path, FileSystem& fileSystem);

    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&&) = delete;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile();

    const std::string& path() const { return displayPath; }
    // Where the untouched image is kept before the first write of a run.
    std::string backupPath() const { return realPath + ".orig"; }
    // False when the file or its folder did not allow writing at open.
    bool writable() const { return canWrite; }

    // The whole file as it stands now; throws ImageError.
    std::vector<std::uint8_t> readAll() const;

    // Puts bytes in place of the file's contents. With keepBackup, the first
    // replace of a run first keeps the untouched file as backupPath(), unless
    // one is there already. SIGTERM, SIGHUP and SIGINT wait until it is done.
    ReplaceResult replace(std::span<const std::uint8_t> bytes, bool keepBackup);

private:
    DurableFile(FileSystem& fileSystem, std::string displayPath, std::string realPath);

    std::string keepOriginal();
    std::string copyOriginal();
    std::string syncFolder();
    std::string failure(const std::string& file, const char* what, int error) const;

    FileSystem* fileSystem;
    std::string displayPath;
    std::string realPath;
    std::string folder;
    int fd = -1;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool canWrite = false;
    bool backupKept = false;
};

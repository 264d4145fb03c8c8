#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

class FileSystem;

// Every temporary file this program makes lies beside the file it is to
// become and is named after it, "NAME.n52fd-unfinished-" and six characters
// mkstemp chooses; nothing else is ever taken for one.
std::string unfinishedWritePattern(const std::string& target);

// Removes the temporary files a killed run left beside target: names of
// exactly that pattern, each a regular file (not a link) of that one name,
// not locked by a live run, and no larger than limit bytes (what the file
// they were to become could be). Only a run that writes target calls this.
void removeUnfinishedWrites(const std::string& target, off_t limit);

// fsync of a folder: empty, or "FOLDER: cannot sync the folder: reason".
std::string syncFolder(const std::string& folder, FileSystem& fileSystem);

// A new file beside its target: created, locked, written whole and synced
// before it takes the target's name by a rename, so the name shows the old
// file or the whole new one, never a part. Each step returns 0 or the errno
// it failed with. A file that never took a name is removed when this goes.
class TemporaryFile {
public:
    TemporaryFile(FileSystem& fileSystem, const std::string& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // 0 when the file was made; else the errno of mkstemp.
    int created() const { return createError; }
    const std::string& path() const { return name; }

    // An exclusive lock, taken before the file has a name anyone looks at.
    int lock();
    int write(std::span<const std::uint8_t> bytes);
    // The owner may only be kept by root, the group by its members, and
    // neither is insisted on; the mode is, and set after, since a change of
    // owner clears set-id bits.
    int keep(mode_t mode, uid_t owner, gid_t group);
    int sync();

    // Takes target's name, replacing what has it.
    int renameOver(const std::string& target);
    // Takes target's name only while no file has it (EEXIST otherwise).
    int takeFreeName(const std::string& target);

    // Hands the open descriptor over, still locked; the file stays.
    int release();

private:
    FileSystem* fileSystem;
    std::string name;
    int fd = -1;
    int createError = 0;
    bool named = false;
};

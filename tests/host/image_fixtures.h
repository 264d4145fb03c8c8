#pragma once

#include "doubles/scratch_files.h"
#include "host/files/file_system.h"
#include "host/sample_disks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The real file system, with faults to order: a call set to fail returns -1
// with that errno (0 lets it through). Hooks run before the real call.
class FaultyFileSystem : public FileSystem {
public:
    int writeError = 0;
    int syncError = 0;         // fsync of a file
    int folderSyncError = 0;   // fsync of a folder
    int renameError = 0;       // the rename over the image
    int linkError = 0;
    int createError = 0;
    std::string deniedPath;    // access(W_OK) on this path says EACCES
    std::function<void()> onWrite;
    std::function<void(int fd)> onLock;

    int renames = 0;
    int links = 0;

    int access(const char* path, int mode) override;
    int lock(int fd) override;
    int createTemporary(char* pattern) override;
    ssize_t write(int fd, const void* bytes, size_t count) override;
    int sync(int fd) override;
    int rename(const char* from, const char* to) override;
    int link(const char* from, const char* to) override;
};

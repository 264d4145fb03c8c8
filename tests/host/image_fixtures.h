#pragma once

#include "doubles/scratch_files.h"
#include "host/disk_model.h"
#include "host/file_system.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The byte at position at of the sector C/H/R in the pattern below: every
// sector holds different bytes, so a wrong sector or a wrong offset shows.
std::uint8_t patternByte(unsigned cylinder, unsigned head, unsigned record, std::size_t at);

// An N5200 disk with only its first cylinders formatted, each sector's data
// in the pattern: a D88 of it stays small.
DiskModel smallN5200Disk(unsigned cylinders);

// Where the 16-byte header of sector R on a track starts in a D88 file,
// found by walking its track table; throws std::out_of_range if missing.
std::size_t d88SectorHeader(std::span<const std::uint8_t> d88, unsigned cylinder, unsigned head, unsigned record);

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

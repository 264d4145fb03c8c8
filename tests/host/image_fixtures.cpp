/*
 * Stands between the image code and the host's files: an override either returns -1 with the
 * preset errno and leaves the host untouched, or goes on to the FileSystem call. A fault stays in
 * force until the test clears its field. Hooks and counters come first, so a call that is then
 * refused has still been seen and counted.
 */
#include "host/image_fixtures.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int failWith(int error) {
    errno = error;
    return -1;
}

}  // namespace

int FaultyFileSystem::access(const char* path, int mode) {
    // The path must match deniedPath exactly, and only a check that asks for W_OK is refused.
    if ((mode & W_OK) != 0 && !deniedPath.empty() && deniedPath == path) return failWith(EACCES);
    return FileSystem::access(path, mode);
}

int FaultyFileSystem::lock(int fd) {
    if (onLock) onLock(fd);
    return FileSystem::lock(fd);
}

int FaultyFileSystem::createTemporary(char* pattern) {
    if (createError != 0) return failWith(createError);
    return FileSystem::createTemporary(pattern);
}

ssize_t FaultyFileSystem::write(int fd, const void* bytes, size_t count) {
    if (onWrite) onWrite();
    if (writeError != 0) return failWith(writeError);
    return FileSystem::write(fd, bytes, count);
}

int FaultyFileSystem::sync(int fd) {
    // Files and folders share this one call, so the descriptor's type picks the error that
    // applies. A descriptor that fstat cannot read counts as a file.
    struct stat status {};
    const bool folder = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    if (folder && folderSyncError != 0) return failWith(folderSyncError);
    if (!folder && syncError != 0) return failWith(syncError);
    return FileSystem::sync(fd);
}

int FaultyFileSystem::rename(const char* from, const char* to) {
    ++renames;
    if (renameError != 0) return failWith(renameError);
    return FileSystem::rename(from, to);
}

int FaultyFileSystem::link(const char* from, const char* to) {
    ++links;
    if (linkError != 0) return failWith(linkError);
    return FileSystem::link(from, to);
}

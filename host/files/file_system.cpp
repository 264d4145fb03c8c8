/*
 * Forwards each virtual call to the system or C library function behind it, handing back its
 * result with errno as it was left. Only the two lock calls loop, and one shared object serves
 * callers that want the real system.
 */
#include "host/files/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int FileSystem::access(const char* path, int mode) { return ::access(path, mode); }

int FileSystem::lock(int fd) {
    int result;
    do {
        // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK; only an interrupted
        // call is tried again.
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

int FileSystem::lockShared(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

int FileSystem::createTemporary(char* pattern) { return ::mkstemp(pattern); }

ssize_t FileSystem::write(int fd, const void* bytes, size_t count) { return ::write(fd, bytes, count); }

int FileSystem::sync(int fd) { return ::fsync(fd); }

int FileSystem::rename(const char* from, const char* to) { return ::rename(from, to); }

// Fails with EEXIST when to already exists; check and rename are one atomic step.
int FileSystem::renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// Following the link lets /proc/self/fd/N name the very file a descriptor holds.
int FileSystem::link(const char* from, const char* to) {
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

int FileSystem::unlink(const char* path) { return ::unlink(path); }

FileSystem& realFileSystem() {
    static FileSystem calls;
    return calls;
}

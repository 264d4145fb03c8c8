#pragma once

#include <sys/types.h>

// The few calls an image write makes that can fail on a real machine. The
// real ones go straight to the kernel; tests put a double here to run out of
// space, refuse a rename or a hard link, or take a folder's write access
// away, which permission bits cannot do for root. Each returns what the
// system call returns and leaves the reason in errno.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual int access(const char* path, int mode);
    virtual int lock(int fd);                            // flock(LOCK_EX | LOCK_NB)
    virtual int lockShared(int fd);                      // flock(LOCK_SH | LOCK_NB)
    virtual int createTemporary(char* pattern);          // mkstemp
    virtual ssize_t write(int fd, const void* bytes, size_t count);
    virtual int sync(int fd);                            // fsync
    virtual int rename(const char* from, const char* to);
    virtual int renameNoReplace(const char* from, const char* to);
    virtual int link(const char* from, const char* to);  // follows from if it is a link
    virtual int unlink(const char* path);
};

// The kernel's own calls.
FileSystem& realFileSystem();

/*
 * Opens, classifies, reads and writes whole files, turning short transfers and interrupted calls
 * into a single result. openForReading records a failure in OpenedFile instead of throwing, and
 * refuseUnlessRegular turns that record into an exception, so the second must run before the
 * descriptor is used. The writeAll overloads share one loop and differ in what performs the write
 * and whether a full descriptor is waited for. Reads and writes return 0 or an errno value.
 */
#include "host/files/file_helpers.h"

#include "host/files/file_system.h"
#include "host/files/image_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

// "disk.d88" gives ".", "/disk.d88" gives "/", and "/images/disk.d88" gives "/images", so the
// result can always be opened as a path and is never empty for such names.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

FileKind fileKindOf(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return FileKind::regular;
    if (S_ISDIR(status.st_mode)) return FileKind::folder;
    if (S_ISBLK(status.st_mode)) return FileKind::blockDevice;
    if (S_ISCHR(status.st_mode)) return FileKind::characterDevice;
    if (S_ISFIFO(status.st_mode)) return FileKind::fifo;
    if (S_ISSOCK(status.st_mode)) return FileKind::socket;
    return FileKind::other;
}

std::string_view fileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::regular: return "a regular file";
    case FileKind::folder: return "a folder";
    case FileKind::blockDevice: return "a block device";
    case FileKind::characterDevice: return "a character device";
    case FileKind::fifo: return "a FIFO";
    case FileKind::socket: return "a socket";
    case FileKind::other: break;
    }
    return "of no known kind";
}

OpenedFile openForReading(const std::string& path) {
    OpenedFile opened;
    // Looking before opening keeps a device or FIFO from being opened at all, since the open alone
    // can block or have effects.
    if (stat(path.c_str(), &opened.status) != 0) {
        opened.error = errno;
        return opened;
    }
    opened.kind = fileKindOf(opened.status);
    if (opened.kind != FileKind::regular) return opened;
    opened.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Another file may have taken the name since the stat, so status and kind are taken again from
    // the descriptor and describe the file really held.
    if (opened.fd < 0 || fstat(opened.fd, &opened.status) != 0) {
        // Saved before the close, which may change errno.
        opened.error = errno;
        if (opened.fd >= 0) ::close(opened.fd);
        opened.fd = -1;
        return opened;
    }
    opened.kind = fileKindOf(opened.status);
    if (opened.kind != FileKind::regular) {
        ::close(opened.fd);
        opened.fd = -1;
        return opened;
    }
    // O_NONBLOCK was there for the open, in case a FIFO had just taken the name; the other flags
    // are kept.
    fcntl(opened.fd, F_SETFL, fcntl(opened.fd, F_GETFL) & ~O_NONBLOCK);
    return opened;
}

void refuseUnlessRegular(const std::string& path, const OpenedFile& opened) {
    // The error is tested first because a failed stat returns before the kind is worked out.
    if (opened.error != 0) throw imageError(path, std::string("cannot open: ") + std::strerror(opened.error));
    if (opened.kind == FileKind::regular) return;
    throw imageError(path, "not a regular file");
}

namespace {

// Repeats write until all bytes are taken: if 4 of 10 go through, the next call offers the
// remaining 6 from offset 4. An interrupted call is simply tried again, and an empty input returns
// 0 without a call.
template <typename Write>
int writeAllWith(const Write& write, int fd, const std::uint8_t* bytes, std::size_t size, bool waitForRoom) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write(fd, bytes + done, size - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0) {
            // A write that takes nothing sets no errno, and repeating it could loop forever, so it
            // counts as a full disk.
            return ENOSPC;
        } else if (errno == EAGAIN && waitForRoom) {
            // Sleeps without a time limit until the descriptor can take more. The result of poll
            // is not needed, since the next write reports any error.
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

int writeAll(int fd, std::span<const std::uint8_t> bytes, bool waitForRoom) {
    return writeAllWith(::write, fd, bytes.data(), bytes.size(), waitForRoom);
}

int writeAll(int fd, std::string_view bytes, bool waitForRoom) {
    return writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), waitForRoom);
}

int writeAll(FileSystem& fileSystem, int fd, std::span<const std::uint8_t> bytes) {
    const auto write = [&fileSystem](int to, const void* from, std::size_t count) {
        return fileSystem.write(to, from, count);
    };
    return writeAllWith(write, fd, bytes.data(), bytes.size(), true);
}

namespace {

// Asks the kernel for every page of a fresh buffer in one call: page by
// page, each first touch is a fault of its own, and an image is hundreds
// of pages. Only a hint: a kernel that cannot leaves them to the faults.
void populate(void* start, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so just the pages wholly inside the buffer are
    // asked for. With 4096-byte pages, start 5000 and size 10000 give 8192 to 12288, one page; a
    // small buffer may give none.
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + size) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace

// Returns 0 or an errno value; after an error the contents of bytes are not to be used. Bytes
// added to the file after fstat are not read.
int readWhole(int fd, std::vector<std::uint8_t>& bytes) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return errno;
    if (static_cast<std::size_t>(status.st_size) > largestImageFile) return EFBIG;
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    // Must come between reserve and resize: the memory exists by then, but resize has not yet
    // touched it by filling it with zeros.
    populate(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread leaves the file offset alone, so the same descriptor can be read whole again
        // later, as the check before a replace does.
        const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // The file shrank since fstat: take what is there.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // Cuts off the zeros that were never overwritten when the file turned out shorter.
    bytes.resize(done);
    return 0;
}

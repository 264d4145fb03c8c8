#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

class FileSystem;

// The folder a path's file is in: "." for a bare name, "/" at the root.
std::string folderOf(const std::string& path);

// What a path names, as far as opening it goes. Only a regular file is read
// as an image by the openers here; a folder (of track files) or a block
// device (a floppy drive) may be read by code of its own.
enum class FileKind { regular, folder, blockDevice, characterDevice, fifo, socket, other };

FileKind fileKindOf(const struct stat& status);
// "a folder", "a FIFO", ... for messages.
std::string_view fileKindName(FileKind kind);

// A file opened for reading without ever waiting: a FIFO with no writer, a
// device or a socket never blocks, and what the path names comes back too.
struct OpenedFile {
    int fd = -1;     // open only for a regular file
    int error = 0;   // the errno when the path could not be looked at or opened
    FileKind kind = FileKind::other;
    struct stat status {};
};

// Looks at what path names and opens it read-only only when it is a regular
// file: non-blocking (a FIFO swapped in after the look cannot hold the open
// either), not as a controlling terminal, closed on exec. Anything else is
// never opened, so a device sees no open with its side effects.
OpenedFile openForReading(const std::string& path);

// The one refusal of everything that is not a regular file, for the openers
// of image files: throws ImageError "PATH: cannot open: reason" or "PATH:
// not a regular file". Code that reads a folder or a device of its
// own looks at opened.kind before this.
void refuseUnlessRegular(const std::string& path, const OpenedFile& opened);

// Writes all of bytes, through partial writes and interruptions. Returns 0,
// or the errno of the write that failed (ENOSPC for one that moved nothing).
// A non-blocking fd that is full waits for room when waitForRoom, and fails
// with EAGAIN otherwise.
int writeAll(int fd, std::span<const std::uint8_t> bytes, bool waitForRoom = true);
int writeAll(int fd, std::string_view bytes, bool waitForRoom = true);
// The same through a FileSystem, whose write a test may make fail.
int writeAll(FileSystem& fileSystem, int fd, std::span<const std::uint8_t> bytes);

// The largest file taken for an image: far beyond any floppy, even a file of
// many D88 disks, yet small enough to hold in memory.
constexpr std::size_t largestImageFile = 64u * 1024 * 1024;

// Reads the whole file from its start. Returns 0 or the errno of the
// failure; EFBIG for a file over largestImageFile.
int readWhole(int fd, std::vector<std::uint8_t>& bytes);

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class DriveImage;

// What the title row's free columns say of the image in drive 0.
struct DriveFacts {
    std::string_view path;
    std::string_view format;         // "D88", "IMD", "raw", ...
    bool writesRefused = false;      // write-protected, a file we may not write, a format only read
    bool holdsDeletedMarks = true;
    bool flux = false;               // a flux or bitcell capture, decoded
    bool holdsFiller = false;        // sectors whose data the capture tool did not keep
};

inline constexpr std::size_t driveNoticeColumns = 27;

// Exactly 27 columns of printable ASCII: the file's name (its folder left
// out, shortened with ~ to fit, its extension kept), the format, and
// "read-only" where writes will be refused, or for a writable image that
// cannot hold a deleted mark, "no del.marks". Where that leaves too little
// room for the whole name, "flux" is left out and read-only is "r/o" if
// the name then fits. A byte or character that is not printable ASCII
// shows as one ?, as ls shows such names.
std::string driveNotice(const DriveFacts& facts);

// The same for an image in a drive, its format's row in the table saying
// what it holds.
std::string driveNotice(const DriveImage& image);
// The same for a real floppy drive.
std::string floppyDriveNotice(std::string_view path, bool writeProtected);

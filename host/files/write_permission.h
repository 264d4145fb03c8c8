#pragma once

#include <string>

class FileSystem;

// Whether a file may be written, or a folder written in (a file made,
// renamed or replaced there): the one rule of every writer of the
// programs. A file or folder without any write permission bit is
// write-protected on purpose, for root too; otherwise the system's own
// permissions decide.
enum class WritePermission { granted, noWriteBit, denied };

// What path, a file or a folder, allows; denied also when it cannot be
// looked at, with the reason in errno.
WritePermission writePermission(FileSystem& fileSystem, const std::string& path);

// Why the image at file (its real path; shown as shown) may not be
// written, and what would let it: "it has no write permission bit; chmod
// u+w disk.d88 makes it writable", "its folder F has no write permission
// bit; ...", "this user may not write it (Permission denied)". Empty when
// the file and its folder allow the write; a file not there yet asks only
// its folder, and a folder not there is left to the write, which fails and
// says so.
std::string writeRefusal(FileSystem& fileSystem, const std::string& file, const std::string& folder,
                         const std::string& shown);

/*
 * Decides whether an image may be written and words the refusal. writeRefusal asks writePermission
 * about the file first, if it exists, then about its folder, and the first obstacle found becomes
 * the message. A denial's reason passes between the two in errno.
 */
#include "host/files/write_permission.h"

#include "host/files/file_system.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

WritePermission writePermission(FileSystem& fileSystem, const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return WritePermission::denied;
    // Tested before access, which can succeed for root with no write bit set: mode 0444 gives
    // noWriteBit whoever asks.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return WritePermission::noWriteBit;
    // A folder is written in only by those who may also pass through it.
    const int wanted = S_ISDIR(status.st_mode) ? W_OK | X_OK : W_OK;
    return fileSystem.access(path.c_str(), wanted) == 0 ? WritePermission::granted : WritePermission::denied;
}

std::string writeRefusal(FileSystem& fileSystem, const std::string& file, const std::string& folder,
                         const std::string& shown) {
    struct stat existing {};
    const bool exists = stat(file.c_str(), &existing) == 0;
    if (exists) {
        switch (writePermission(fileSystem, file)) {
        case WritePermission::granted: break;
        case WritePermission::noWriteBit:
            return "it has no write permission bit; chmod u+w " + shown + " makes it writable";
        case WritePermission::denied:
            // errno still holds what stat or access left in writePermission; a call put in between
            // could replace the reason.
            return std::string("this user may not write it (") + std::strerror(errno) + ")";
        }
    }
    // The folder's status overwrites the file's here, so exists was saved earlier for the wording
    // below.
    if (stat(folder.c_str(), &existing) != 0) return {};
    switch (writePermission(fileSystem, folder)) {
    case WritePermission::granted: return {};
    case WritePermission::noWriteBit:
        return "its folder " + folder + " has no write permission bit; chmod u+w " + folder + " lets the image be " +
               (exists ? "replaced" : "written") + " there";
    case WritePermission::denied:
        return "this user may not write in its folder " + folder + " (" + std::strerror(errno) + ")";
    }
    return {};
}

#include "host/formats/descriptor_image_file.h"

#include "host/files/file_helpers.h"
#include "host/files/image_error.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

DescriptorImageFile::DescriptorImageFile(std::string path, int fd) : name(std::move(path)), fd(fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) throw imageError(name, std::string("cannot read: ") + std::strerror(errno));
    bytes = static_cast<std::uint64_t>(status.st_size);
}

std::vector<std::uint8_t> DescriptorImageFile::read(std::uint64_t offset, std::size_t count) const {
    if (offset >= bytes) return {};
    if (count > bytes - offset) count = static_cast<std::size_t>(bytes - offset);
    // Formats read whole are floppy disks; only flux images, read a track at a time, are larger.
    if (count > largestImageFile) throw imageError(name, "the file is too large to be a floppy disk image");
    std::vector<std::uint8_t> data(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fd, data.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw imageError(name, std::string("cannot read: ") + std::strerror(errno));
        if (got == 0) break;  // the file grew shorter under us: what there is
        done += static_cast<std::size_t>(got);
    }
    data.resize(done);
    return data;
}

#include "host/drive/open_floppy_drive.h"

#include "host/drive/floppy_drive_bios.h"
#include "host/files/image_error.h"
#include "host/drive/linux_floppy_controller.h"
#include "host/drive/linux_floppy_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The driver's minor number: bits 0-1 the drive on its controller, bits
// 2-6 a fixed format (0 for the plain drive that takes raw commands), bit
// 7 the second controller.
constexpr unsigned minorUnit = 0x03;
constexpr unsigned minorFormat = 0x7C;

bool isFloppyBlockDevice(const struct stat& status) {
    return S_ISBLK(status.st_mode) && major(status.st_rdev) == FLOPPY_MAJOR;
}

// The script that builds the running kernel's own floppy driver with raw
// commands, as installed.
constexpr const char* rawCommandScript = "n52fd-floppy-rawcmd";

std::string noDriver() {
    return std::string("no floppy driver is loaded; sudo modprobe floppy loads the kernel's own, and sudo ") +
           rawCommandScript + " builds and loads one that takes raw commands where the kernel's does not";
}

std::string openFailure(int error, bool driverLoaded) {
    if (!driverLoaded && (error == ENOENT || error == ENXIO || error == ENODEV)) return noDriver();
    switch (error) {
    case ENOENT: return "no such drive (the floppy driver's drives are /dev/fd0 to /dev/fd7)";
    case ENXIO:
    case ENODEV: return "no such drive on this machine's floppy controller";
    case EACCES:
    case EPERM: return "permission denied: the drive's raw commands need read and write access (the floppy group)";
    case EBUSY: return "the drive is in use (mounted, or opened by another program)";
    default: return std::string("cannot open the drive: ") + std::strerror(error);
    }
}

std::string refusal(int error) {
    switch (error) {
    case EOPNOTSUPP:
        return std::string("the floppy driver takes no raw commands (a kernel built without "
                           "CONFIG_BLK_DEV_FD_RAWCMD, as most are); sudo ") +
               rawCommandScript + " builds this kernel's own floppy driver with them and loads it";
    case EINVAL: return "the floppy driver refuses raw commands on this device; use the plain drive, e.g. /dev/fd0";
    case EPERM:
    case EACCES: return "permission denied for the drive's raw commands";
    default: return std::string("the floppy driver refused a command: ") + std::strerror(error);
    }
}

}  // namespace

bool listsFloppyDriver(const std::string& devices) {
    // The block devices follow their heading, one "major name" a line.
    std::istringstream lines(devices);
    bool block = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Block devices:") {
            block = true;
            continue;
        }
        std::istringstream fields(line);
        unsigned number = 0;
        std::string name;
        if (block && fields >> number >> name && number == FLOPPY_MAJOR && name == "fd") return true;
    }
    return false;
}

bool floppyDriverLoaded() {
    std::ifstream file("/proc/devices");
    std::ostringstream devices;
    devices << file.rdbuf();
    return listsFloppyDriver(devices.str());
}

bool namesFloppyDrive(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return isFloppyBlockDevice(status);
    return errno == ENOENT && path.size() > 7 && path.compare(0, 7, "/dev/fd") == 0 &&
           path[7] >= '0' && path[7] <= '9';
}

std::unique_ptr<FloppyDriveBios> openFloppyDrive(const std::string& path, bool writeProtect) {
    // Without a disk in it the drive opens only with O_NONBLOCK; the raw
    // commands need write access whether or not anything is written, and
    // O_EXCL keeps out a mount and a second n52fd.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw imageError(path, openFailure(error, floppyDriverLoaded()));
    }
    auto controller = std::make_unique<LinuxFloppyController>(fd);

    struct stat status {};
    if (::fstat(fd, &status) != 0) throw imageError(path, std::string("cannot examine the drive: ") + std::strerror(errno));
    if (!isFloppyBlockDevice(status)) throw imageError(path, "not a drive of the Linux floppy driver");
    const unsigned minorNumber = minor(status.st_rdev);
    if ((minorNumber & minorFormat) != 0)
        throw imageError(path, "a device of one fixed format; use the plain drive, e.g. /dev/fd" +
                                   std::to_string(minorNumber & minorUnit));
    const unsigned unit = minorNumber & minorUnit;

    // Whether the driver takes raw commands at all shows here, before the
    // viewer starts; a driver still stuck after an earlier time out is
    // reset on the way.
    auto drive = std::make_unique<FloppyDriveBios>(path, std::move(controller), unit, writeProtect);
    if (const int error = drive->checkDriver(); error != 0) throw imageError(path, refusal(error));
    return drive;
}

#include "host/files/lock_holder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The process holding a lock on the file, from the kernel's list of locks,
// whose lines read "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10952819 0 EOF"
// (a waiter's line has "->" after the number). 0 when none is listed.
pid_t lockingProcess(const struct stat& file) {
    std::ifstream locks("/proc/locks");
    std::string line;
    const pid_t self = getpid();
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, place;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->") continue;
        if (!(fields >> advisory >> mode >> pid >> place)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(place.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode != file.st_ino || major != major(file.st_dev) || minor != minor(file.st_dev)) continue;
        // A lock of this run's own (one it asks for again through another
        // descriptor) says nothing of another program.
        if (pid > 0 && pid != self) return static_cast<pid_t>(pid);
    }
    return 0;
}

// The program's name as the kernel keeps it, printable ASCII only.
std::string programName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    for (char& c : name)
        if (c < 0x20 || c > 0x7E) c = '?';
    return name;
}

}  // namespace

std::string inUseMessage(int fd) {
    struct stat file {};
    const pid_t holder = fstat(fd, &file) == 0 ? lockingProcess(file) : 0;
    const std::string name = holder != 0 ? programName(holder) : std::string();
    if (name.empty()) return "the image is in use by another program";
    // n52fd-image shows in the kernel's 15 characters whole.
    return "the image is in use by " + name + " (process " + std::to_string(holder) + ")";
}

#include "host/drive/linux_floppy_controller.h"

#include "host/drive/linux_floppy_header.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

LinuxFloppyController::LinuxFloppyController(int fd) : fd(fd) {}

LinuxFloppyController::~LinuxFloppyController() {
    if (fd >= 0) ::close(fd);
}

void packRawCommand(const FloppyCommand& command, floppy_raw_cmd& raw) {
    raw = floppy_raw_cmd{};
    unsigned flags = 0;
    if (command.transfer == FloppyTransfer::read) flags |= FD_RAW_READ;
    if (command.transfer == FloppyTransfer::write) flags |= FD_RAW_WRITE;
    if (command.interrupt) flags |= FD_RAW_INTR;
    if (command.needDisk) flags |= FD_RAW_NEED_DISK;
    if (command.needSeek) flags |= FD_RAW_NEED_SEEK;
    raw.flags = flags;
    if (command.transfer != FloppyTransfer::none) {
        raw.data = command.data.data();
        raw.length = static_cast<long>(command.data.size());
    }
    raw.rate = command.rate;
    const std::size_t count = std::min<std::size_t>(command.bytes.size(), FD_RAW_CMD_SIZE);
    raw.cmd_count = static_cast<unsigned char>(count);
    std::copy_n(command.bytes.begin(), count, raw.cmd);
    raw.track = static_cast<int>(command.track);
}

void unpackRawCommand(const floppy_raw_cmd& raw, FloppyCommand& command) {
    // More result bytes than the record holds come back as none.
    const std::size_t count = raw.reply_count <= FD_RAW_REPLY_SIZE ? raw.reply_count : 0;
    command.reply.assign(raw.reply, raw.reply + count);
    command.residue = command.transfer == FloppyTransfer::none ? 0 : static_cast<std::size_t>(std::max(raw.length, 0L));
    command.failed = (raw.flags & FD_RAW_FAILURE) != 0;
    command.hardFailure = (raw.flags & FD_RAW_HARDFAILURE) != 0;
    command.diskChanged = (raw.flags & FD_RAW_DISK_CHANGE) != 0;
    command.resetNeeded = false;
}

namespace {

// The driver clears the result code of every record it takes in and copies
// the record back once the command has run, even when it then fails the
// call; a record refused at the door keeps this.
constexpr int recordNotTaken = -1;

}  // namespace

int LinuxFloppyController::rawCommand(FloppyCommand& command) {
    floppy_raw_cmd raw;
    packRawCommand(command, raw);
    raw.resultcode = recordNotTaken;
    if (::ioctl(fd, FDRAWCMD, &raw) == 0) {
        unpackRawCommand(raw, command);
        return 0;
    }
    const int error = errno;
    if (error != EIO || raw.resultcode == recordNotTaken) return error;
    // The command ran and the controller stopped answering: the driver
    // gave up on it, and what the record says is all there is to know.
    unpackRawCommand(raw, command);
    command.resetNeeded = true;
    return 0;
}

int LinuxFloppyController::resetController() {
    return ::ioctl(fd, FDRESET, static_cast<unsigned long>(FD_RESET_IF_NEEDED)) == 0 ? 0 : errno;
}

#pragma once

#include "host/drive/floppy_controller.h"

#include <string>

// The kernel's own description of a raw command, from <linux/fd.h>.
struct floppy_raw_cmd;

// The floppy controller through the Linux floppy driver's raw command
// interface (FDRAWCMD) on an open drive.
class LinuxFloppyController : public FloppyController {
public:
    // Takes the open descriptor of the drive and closes it at the end.
    explicit LinuxFloppyController(int fd);
    ~LinuxFloppyController() override;
    LinuxFloppyController(const LinuxFloppyController&) = delete;
    LinuxFloppyController& operator=(const LinuxFloppyController&) = delete;

    int rawCommand(FloppyCommand& command) override;
    int resetController() override;

private:
    int fd;
};

// The driver's record of a command, and the command's result from it; apart
// so that the packing can be checked without a drive.
void packRawCommand(const FloppyCommand& command, floppy_raw_cmd& raw);
void unpackRawCommand(const floppy_raw_cmd& raw, FloppyCommand& command);

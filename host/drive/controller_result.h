#pragma once

#include "host/drive/floppy_controller.h"

#include <cstddef>
#include <cstdint>

// The disk BIOS result code for what the controller answered: an empty
// drive, a command that never ended, and ST0, ST1 and ST2 bit by bit.
// replyBytes is how many result bytes the command gives when it ends: 7
// for a data command, 2 for a seek or recalibrate (ST0 and the cylinder).
// changeLineBefore: the drive status just before showed the disk-change
// line, which the driver's record of a command it gave up on does not.
std::uint8_t controllerResult(const FloppyCommand& command, std::size_t replyBytes, bool changeLineBefore = false);

// The result code for a command the system refused before the controller
// saw it (errno).
std::uint8_t refusedCommandResult(int error);

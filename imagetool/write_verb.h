#pragma once

#include "imagetool/drive_opener.h"

#include <ostream>

struct ToolCommand;

// Writes IMAGE onto the disk in DRIVE through the floppy controller: each
// track of the N5200 layout formatted, its sectors written (with the
// deleted mark where they have it), and read back and compared. Before
// anything is written: the image is checked (what the disk would not hold
// as the image has it refuses without --lossy), the disk's tab and
// --write-protect (which writes nothing), and a disk that holds other data
// than the image is written over only with --force. One line per track,
// then every sector that does not read back as written. A Ctrl-C or a kill
// is taken between tracks: the disk holds whole tracks only.
int runWrite(const ToolCommand& command, std::ostream& out, const DriveOpener& openDrive);

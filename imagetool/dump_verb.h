#pragma once

#include "view/text_filter.h"

#include <cstdint>
#include <ostream>
#include <string>

class DiskBios;
struct ToolCommand;

// The printout of one sector as the viewer makes it when P is pressed on
// it in code codeMode from drive 0, in the viewer's Shift-JIS bytes: read
// with READ DATA, re-read with READ DIAGNOSTIC after a CRC error, the
// status of the first read in the header line. The text column as the
// medium shows it: on paper half-width katakana print as @, the screen
// shows them.
std::string sectorPrintout(DiskBios& disk, unsigned cylinder, unsigned head, unsigned sector, std::uint16_t codeMode,
                           TextMedium medium);

// Every sector of the N5200 disk, or the one --sector names, printout after
// printout. The tracks the image does not hold are left out and named on
// err; the dump stops at the first write to out that fails.
int runDump(const ToolCommand& command, std::ostream& out, std::ostream& err);

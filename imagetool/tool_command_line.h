#pragma once

#include "host/model/disk_model.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Anything the tool refuses: a bad command line, an output it will not
// replace, a conversion that would lose something. The message says what,
// without the program's name.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class DumpEncoding { utf8, sjis };

// One sector's address, as --sector gives it.
struct SectorAddress {
    unsigned cylinder = 0, head = 0, sector = 1;
};

// What the command line asks for.
struct ToolCommand {
    std::string verb;                   // empty with --help or --version alone
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
    bool json = false;
    bool lossy = false;
    bool fmTrack0 = false;              // convert: label cylinder 0 head 0 FM
    bool force = false;
    bool page = false;                  // dump: the text column as P prints it
    std::uint8_t fill = n5200::blankFill;
    std::string format;                 // d88, imd, raw; empty: from the extension
    std::uint16_t codeMode = 1;         // as ViewerState::codeMode
    DumpEncoding encoding = DumpEncoding::utf8;
    std::optional<SectorAddress> sector;
    std::optional<std::vector<std::uint8_t>> hex;  // find --hex: the bytes to look for
    unsigned retries = 5;
    bool resume = false;
    bool writeProtect = false;          // write: check the image and the disk, write nothing
};

// Throws ToolError for an unknown verb or option, an option the verb does
// not take, a bad value or the wrong number of operands.
ToolCommand parseToolCommand(const std::vector<std::string>& words);

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class ConsoleMode { utf8, sjis };
enum class PrintoutEncoding { sjis, utf8 };

// Where address entry starts, as --at gives it.
struct StartAddress {
    std::uint16_t cylinder = 1, head = 0, sector = 1;
};

// What the command line asks for. Host options are long options; a word
// that names an existing file, or has a dot or a slash, is an image for the
// next drive no --fdN names; what is left over goes to the viewer, which
// looks at the first word only.
struct CommandLine {
    std::array<std::string, 4> images;  // --fd0 ... --fd3 or IMAGE; empty: no disk in the drive
    bool writeProtect = false;
    bool keepBackup = true;
    std::string printer = "n52fd.prn";
    PrintoutEncoding printerEncoding = PrintoutEncoding::sjis;
    ConsoleMode console = ConsoleMode::utf8;
    bool help = false;
    bool version = false;
    std::optional<StartAddress> at;
    std::vector<std::string> arguments;  // the words that are not images, for the viewer
    // Words that do nothing, one line each, to be shown before the screen opens.
    std::vector<std::string> warnings;
};

struct CommandLineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One long option as --help lists it.
struct OptionDescription {
    std::string_view name;      // without the leading "--"
    std::string_view argument;  // empty: a flag
    std::string_view help;
};

extern const std::vector<OptionDescription> optionTable;

// Throws CommandLineError for an unknown option, a bad value or more
// images than drives.
CommandLine parseCommandLine(const std::vector<std::string>& words);

std::string usageText();

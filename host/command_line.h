#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class ConsoleMode { utf8, sjis };
enum class PrintoutEncoding { sjis, utf8 };

// What the command line asks for. Host options are long options; what is
// left over goes to the viewer, which looks at the first word only.
struct CommandLine {
    std::array<std::string, 4> images;  // --fd0 ... --fd3; empty: no disk in the drive
    bool writeProtect = false;
    bool keepBackup = true;
    std::string printer = "n52fd.prn";
    PrintoutEncoding printerEncoding = PrintoutEncoding::sjis;
    ConsoleMode console = ConsoleMode::utf8;
    bool help = false;
    bool version = false;
    std::vector<std::string> arguments;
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

// Throws CommandLineError for an unknown option or a bad value.
CommandLine parseCommandLine(const std::vector<std::string>& words);

std::string usageText();

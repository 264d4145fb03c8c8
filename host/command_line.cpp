/*
 * Turns the command line's words into a CommandLine, with one table behind both the parsing and
 * the help. parseCommandLine gives scanLongOptions a lookup into that table, a callback through
 * which apply stores each option's value, and another that keeps the remaining words in order. A
 * bad value or a scanning error reaches the caller as CommandLineError. usageText prints the same
 * table.
 */
#include "host/command_line.h"

#include "host/long_options.h"

// An empty argument text marks a flag. A new entry also needs a branch in apply, which ends
// without an else and would drop the option silently.
const std::vector<OptionDescription> optionTable = {
    {"fd0", "IMAGE", "disk image in floppy drive 0 (D88, IMD or raw)"},
    {"fd1", "IMAGE", "disk image in floppy drive 1"},
    {"fd2", "IMAGE", "disk image in floppy drive 2"},
    {"fd3", "IMAGE", "disk image in floppy drive 3"},
    {"write-protect", "", "write-protect every drive"},
    {"no-backup", "", "keep no IMAGE.orig of the image before its first write"},
    {"printer", "PATH", "where printouts go: PATH or |COMMAND (n52fd.prn)"},
    {"printer-encoding", "sjis|utf8", "Shift-JIS printouts (default) or UTF-8"},
    {"console", "utf8|sjis", "utf8 terminal (default), or sjis PC-98 byte stream"},
    {"help", "", "show this summary"},
    {"version", "", "show the version and the image formats"},
};

namespace {

// Matches the whole name and returns null for an unknown one. The pointer leads into the constant
// table, so it can be kept.
const OptionDescription* findOption(std::string_view name) {
    for (const OptionDescription& option : optionTable) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

void apply(CommandLine& line, std::string_view name, const std::string& value) {
    // The test on the third character also bounds the index below: '3' - '0' gives 3, the last of
    // the four images. An option given twice keeps its later value.
    if (name.size() == 3 && name.substr(0, 2) == "fd" && name[2] >= '0' && name[2] <= '3') {
        // An empty string in images means a drive without a disk, so it cannot pass as a name.
        if (value.empty()) throw CommandLineError("--" + std::string(name) + " needs an image file");
        line.images[static_cast<std::size_t>(name[2] - '0')] = value;
    } else if (name == "write-protect") {
        line.writeProtect = true;
    } else if (name == "no-backup") {
        line.keepBackup = false;
    } else if (name == "printer") {
        if (value.empty() || value == "|") throw CommandLineError("--printer needs a path or |COMMAND");
        line.printer = value;
    } else if (name == "printer-encoding") {
        if (value == "sjis") line.printerEncoding = PrintoutEncoding::sjis;
        else if (value == "utf8") line.printerEncoding = PrintoutEncoding::utf8;
        else throw CommandLineError("--printer-encoding takes sjis or utf8, not '" + value + "'");
    } else if (name == "console") {
        if (value == "utf8") line.console = ConsoleMode::utf8;
        else if (value == "sjis") line.console = ConsoleMode::sjis;
        else throw CommandLineError("--console takes utf8 or sjis, not '" + value + "'");
    } else if (name == "help") {
        line.help = true;
    } else if (name == "version") {
        line.version = true;
    }
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& words) {
    CommandLine line;
    try {
        scanLongOptions(
            words,
            [](std::string_view name) -> std::optional<std::string_view> {
                const OptionDescription* option = findOption(name);
                // No value means an unknown name, while an empty view means a known flag, so the
                // two must stay distinct.
                if (option == nullptr) return std::nullopt;
                return option->argument;
            },
            [&](const std::string& name, const std::string& value) { apply(line, name, value); },
            [&](const std::string& word, bool) { line.arguments.push_back(word); });
    } catch (const LongOptionError& error) {
        throw CommandLineError(error.what());
    }
    return line;
}

std::string usageText() {
    std::string text =
        "usage: n52fd [OPTION]... --fd0=IMAGE [n]\n"
        "View and edit N5200 floppy disk images sector by sector.\n"
        "The word n (or N) sends the printer set-up codes before every printout.\n\n";
    for (const OptionDescription& option : optionTable) {
        std::string left = "  --";
        left.append(option.name);
        if (!option.argument.empty()) {
            left.push_back('=');
            left.append(option.argument);
        }
        // Pads the left column to 26: "  --fd0=IMAGE" has 13 characters and gets 13 spaces. "
        // --printer-encoding=sjis|utf8" has 30, so it gets two spaces and its help starts further
        // right.
        if (left.size() < 26) left.resize(26, ' ');
        else left.append("  ");
        text.append(left).append(option.help).push_back('\n');
    }
    text +=
        "\nExit status: 0 normal end, 1 a disk error ended the run, 2 bad start\n"
        "(option, image, terminal, printer), 3 a printout did not reach the printer.\n"
        "See n52fd(1) for the keys and the image formats.\n";
    return text;
}

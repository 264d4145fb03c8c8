/*
 * Turns the command line's words into a CommandLine in two passes. The first scans the long
 * options, which apply checks and stores, and only collects the bare words. The second,
 * placeWords, hands those words out as images to the drives still empty or leaves them as
 * arguments, with a warning for those without effect. The passes must keep this order, because a
 * word's drive depends on every --fdN given. Errors leave as CommandLineError, and usageText
 * builds the help from the table that the scan looks names up in.
 */
#include "host/command_line/command_line.h"

#include "host/formats/kryoflux_image.h"

#include <sys/stat.h>

#include <cstdlib>

#include "host/command_line/long_options.h"
#include "host/text/word_lists.h"

// The lookup and the help both read this table, and an empty argument text marks a flag. An entry
// without a branch in apply would be accepted and then do nothing.
const std::vector<OptionDescription> optionTable = {
    {"fd0", "IMAGE", "image (formats: --version) or /dev/fdN in drive 0"},
    {"fd1", "IMAGE", "disk image in floppy drive 1"},
    {"fd2", "IMAGE", "disk image in floppy drive 2"},
    {"fd3", "IMAGE", "disk image in floppy drive 3"},
    {"at", "C/H/R", "address entry starts at cylinder C, head H, sector R"},
    {"write-protect", "", "write-protect every drive"},
    {"no-backup", "", "keep no IMAGE.orig of the image before its first write"},
    {"printer", "PATH", "where printouts go: PATH or |COMMAND (n52fd.prn)"},
    {"printer-encoding", "sjis|utf8", "Shift-JIS printouts (default) or UTF-8"},
    {"console", "utf8|sjis", "utf8 terminal (default), or sjis PC-98 byte stream"},
    {"help", "", "show this summary (also -h)"},
    {"version", "", "show the version and the image formats (also -V)"},
};

namespace {

// Compares whole names, so a shortened option finds nothing here and gives null.
const OptionDescription* findOption(std::string_view name) {
    for (const OptionDescription& option : optionTable) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// A whole decimal number from 0 up to most, or nothing.
std::optional<std::uint16_t> parseNumber(const std::string& text, unsigned long most) {
    // Checked before strtoul, which would accept leading blanks and a sign. Five digits at most
    // keep the value to 99999, so the conversion cannot overflow; leading zeros are fine, "007"
    // being 7.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    // The cast below loses nothing as long as most fits in 16 bits; the callers pass 76, 1 and 26.
    if (value > most) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// For "12/1/5" the slashes are at 2 and 4, so the parts are "12", one character from 3, and "5". A
// third slash would fall into the last part and fail its digit check.
StartAddress parseStartAddress(const std::string& text) {
    const std::size_t first = text.find('/');
    // Without a first slash npos is carried over, since npos + 1 would wrap to 0 and search from
    // the start again.
    const std::size_t second = first == std::string::npos ? first : text.find('/', first + 1);
    if (second != std::string::npos) {
        const auto cylinder = parseNumber(text.substr(0, first), 76);
        const auto head = parseNumber(text.substr(first + 1, second - first - 1), 1);
        const auto sector = parseNumber(text.substr(second + 1), 26);
        // parseNumber has only an upper limit, so sector 0 has to be turned away here. Any part
        // that failed falls through to the one error below.
        if (cylinder && head && sector && *sector != 0) return {*cylinder, *head, *sector};
    }
    throw CommandLineError("--at takes CYLINDER/HEAD/SECTOR within 0-76/0-1/1-26, not '" + text + "'");
}

void apply(CommandLine& line, std::string_view name, const std::string& value) {
    // The range check on the digit keeps the index within the four images.
    if (name.size() == 3 && name.substr(0, 2) == "fd" && name[2] >= '0' && name[2] <= '3') {
        // placeWords takes an empty string to mean a free drive, so an empty name must not get
        // that far.
        if (value.empty()) throw CommandLineError("--" + std::string(name) + " needs an image file");
        line.images[static_cast<std::size_t>(name[2] - '0')] = value;
    } else if (name == "at") {
        line.at = parseStartAddress(value);
    } else if (name == "write-protect") {
        line.writeProtect = true;
    } else if (name == "no-backup") {
        line.keepBackup = false;
    } else if (name == "printer") {
        if (value.empty() || value == "|") throw CommandLineError("--printer needs a path or |COMMAND");
        line.printer = value;
    } else if (name == "printer-encoding") {
        if (isSpelling(value, sjisSpellings)) line.printerEncoding = PrintoutEncoding::sjis;
        else if (isSpelling(value, utf8Spellings)) line.printerEncoding = PrintoutEncoding::utf8;
        else throw CommandLineError("--printer-encoding takes sjis or utf8, not '" + value + "'");
    } else if (name == "console") {
        if (isSpelling(value, utf8Spellings)) line.console = ConsoleMode::utf8;
        else if (isSpelling(value, sjisSpellings)) line.console = ConsoleMode::sjis;
        else throw CommandLineError("--console takes utf8 or sjis, not '" + value + "'");
    } else if (name == "help") {
        line.help = true;
    } else if (name == "version") {
        line.version = true;
    }
}

// Whether a word names an image: a file, or a folder of KryoFlux stream
// files, which is one capture.
bool namesAnImage(const std::string& word) {
    struct stat info {};
    // A failure of any kind, not just a missing file, means the word names no image here;
    // looksLikeAFileName may still claim it.
    if (stat(word.c_str(), &info) != 0) return false;
    // Anything that is not a folder counts, device nodes such as /dev/fd0 included.
    return !S_ISDIR(info.st_mode) || findKryoFluxSet(word);
}

// A word with a dot or a slash was meant as an image: one that names no
// file is a misspelt name, and opening it stops the start, as --fd0 does.
bool looksLikeAFileName(const std::string& word) { return word.find_first_of("./") != std::string::npos; }

// Only the first letter is looked at, so "now" asks for the set-up as much as "n" does.
bool asksForPrinterSetup(const std::string& word) { return !word.empty() && (word[0] == 'n' || word[0] == 'N'); }

// Sorts the bare words: images into the drives no --fdN took, in order;
// the rest stay for the viewer, with a warning for each that does nothing.
void placeWords(CommandLine& line, const std::vector<std::string>& words) {
    // Notes which drives the options filled before any word is placed. The position of an option
    // among the words therefore makes no difference: "a.d88 --fd0=b.d88" puts b.d88 in drive 0 and
    // a.d88 in drive 1.
    std::array<bool, 4> named{};
    for (std::size_t drive = 0; drive < line.images.size(); ++drive) named[drive] = !line.images[drive].empty();
    std::size_t nextDrive = 0;
    for (const std::string& word : words) {
        // Images are tested for first, so an existing file called "n" goes into a drive and does
        // not ask for the printer set-up.
        if (namesAnImage(word) || looksLikeAFileName(word)) {
            while (nextDrive < named.size() && named[nextDrive]) ++nextDrive;
            if (nextDrive == named.size())
                throw CommandLineError("'" + word + "': no drive left for it; four images at most");
            // The step past the filled drive is what keeps the next word from overwriting it, as
            // named is not updated. With only --fd1 given, the first word goes to drive 0 and the
            // second skips 1 and goes to 2.
            line.images[nextDrive++] = word;
            continue;
        }
        // Has to be read before the push below, which makes the list non-empty. Given "x n", both
        // words draw a warning: "x" is first but asks for nothing, and "n" comes second.
        const bool first = line.arguments.empty();
        const bool counts = first && asksForPrinterSetup(word);
        line.arguments.push_back(word);
        if (!counts) {
            line.warnings.push_back("'" + word + "' ignored: " +
                                    (first ? "neither an image file nor n (the printer set-up codes)"
                                           : "only the first word that is not an image counts"));
        }
    }
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& words) {
    CommandLine line;
    std::vector<std::string> bareWords;
    try {
        scanLongOptions(
            words,
            [](std::string_view name) -> std::optional<std::string_view> {
                const OptionDescription* option = findOption(name);
                // No value reports an unknown name; an empty view would report a flag.
                if (option == nullptr) return std::nullopt;
                return option->argument;
            },
            [&](const std::string& name, const std::string& value) { apply(line, name, value); },
            [&](const std::string& word, bool) { bareWords.push_back(word); });
    } catch (const LongOptionError& error) {
        // Gives scanning errors the type callers expect. A CommandLineError thrown by apply is not
        // a LongOptionError and passes through unchanged.
        throw CommandLineError(error.what());
    }
    placeWords(line, bareWords);
    return line;
}

std::string usageText() {
    std::string text =
        "usage: n52fd [OPTION]... IMAGE... [n]\n"
        "View and edit N5200 floppy disk images sector by sector.\n"
        "Each IMAGE goes into the next drive, from 0, that no --fd0 to --fd3 takes.\n"
        "The word n (or N) sends the printer set-up codes before every printout.\n\n";
    for (const OptionDescription& option : optionTable) {
        std::string left = "  --";
        left.append(option.name);
        if (!option.argument.empty()) {
            left.push_back('=');
            left.append(option.argument);
        }
        // Short entries are padded to 26 columns, as "  --at=C/H/R" is from 12. One of 26 or more
        // gets two spaces instead, so its text never runs into the help.
        if (left.size() < 26) left.resize(26, ' ');
        else left.append("  ");
        text.append(left).append(option.help).push_back('\n');
    }
    text +=
        "\nExit status: 0 normal end, 1 a disk error ended the run, 2 bad start\n"
        "(option, image, terminal, printer), 3 a printout did not reach the printer,\n"
        "4 the screen could not be written.\n"
        "See n52fd(1) for the keys and the image formats.\n";
    return text;
}

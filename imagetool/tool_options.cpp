/*
 * Keeps the verbs and options of n52fd-image as two tables and lays them out as the --help text.
 * toolUsageText goes through the verbs, then the options, builds the left part of each line and
 * hands it to appendColumns, which lines up the help. The documentation tests read the same
 * tables, so a new entry also has to reach the manual page and the completions.
 */
#include "imagetool/tool_options.h"

const std::vector<VerbDescription> verbTable = {
    {"info", "IMAGE", "the format, write protection, every track and a summary"},
    {"create", "OUT", "a blank N5200 disk; OUT's name gives its format"},
    {"convert", "IN OUT", "the disk in another format; stops if something would be lost"},
    {"diff", "A B", "the sectors that differ; exit status 1 when any do"},
    {"dump", "IMAGE", "every sector as the viewer prints it"},
    {"find", "IMAGE [TEXT]", "the sectors holding TEXT or the --hex bytes, in 4 codes"},
    {"read", "DRIVE OUT", "image a real disk from a floppy drive, retrying bad sectors"},
    {"write", "IMAGE DRIVE", "IMAGE onto a disk, read back; --write-protect: only check"},
    {"copies", "IMAGE C/H/R", "every copy a flux image holds of one sector"},
};

// A bar separates the values of an argument and a blank the verbs, because the documentation tests
// split them there; C/H/R has no bar and so counts as a placeholder.
const std::vector<ToolOptionDescription> toolOptionTable = {
    {"json", "", "info as JSON", "info"},
    {"fill", "BYTE", "the byte every sector holds, default 0x40", "create"},
    {"format", "d88|imd|raw|scp|hfe", "OUT's format, else its name's", "convert read"},
    {"lossy", "", "go on even if marks or faults are lost", "convert write"},
    {"fm-track0", "", "write cylinder 0 head 0 labelled FM", "convert"},
    {"force", "", "replace OUT or a disk's data", "create convert read write"},
    {"retries", "N", "retry a failing sector up to N times, default 5", "read"},
    {"resume", "", "go on with an OUT an interrupted read left", "read"},
    {"write-protect", "", "", "write"},
    {"code", "ebcdic|n52jis|sjis|jis", "the hex column's code, default n52jis", "dump"},
    {"encoding", "utf8|sjis", "UTF-8 (default) or Shift-JIS text", "dump"},
    {"sector", "C/H/R", "only cylinder C, head H, sector R", "dump"},
    {"page", "", "the text column as P prints it, katakana as @", "dump"},
    {"hex", "BYTES", "bytes to find, as hex pairs: C1C2C3", "find"},
    {"help", "", "show this summary", ""},
    {"version", "", "show the version and the image formats", ""},
};

namespace {

// Help for a verb starts in this column, for an option in the next; a
// longer name pushes its help two blanks behind it.
constexpr std::size_t verbColumn = 18;
constexpr std::size_t optionColumn = 24;

// left is taken by value and padded in place: "  create OUT" has 12 characters and is filled to
// 18, while "  write IMAGE DRIVE" has 19, so its help starts after 21.
void appendColumns(std::string& text, std::string left, std::size_t column, std::string_view help) {
    if (left.size() < column) left.resize(column, ' ');
    else left.append("  ");
    text.append(left).append(help).push_back('\n');
}

}  // namespace

// The usage line, 9 verbs, 13 options and the exit line come to exactly 24 rows, so a further
// entry needs a row given up elsewhere.
std::string toolUsageText() {
    // One 24-row screen: the options of the tool itself go on the usage line.
    std::string text = "usage: n52fd-image VERB [OPTION]... OPERAND... | --help (-h) | --version (-V)\n";
    for (const VerbDescription& verb : verbTable) {
        std::string left = "  ";
        left.append(verb.name).append(" ").append(verb.argument);
        appendColumns(text, std::move(left), verbColumn, verb.help);
    }
    for (const ToolOptionDescription& option : toolOptionTable) {
        // The tool's own options are on the usage line, one without help of
        // its own on its verb's line.
        if (option.verbs.empty() || option.help.empty()) continue;
        std::string left = "  --";
        left.append(option.name);
        if (!option.argument.empty()) left.append("=").append(option.argument);
        // The table holds views, so the help is copied before the verbs go behind it, as in "info
        // as JSON [info]".
        std::string help(option.help);
        if (!option.verbs.empty()) help.append(" [").append(option.verbs).append("]");
        appendColumns(text, std::move(left), optionColumn, help);
    }
    // The tests look for the exit statuses from the word "Exit" on, and for the program's name
    // followed by "(1)".
    text.append("Exit 0 done; 1 the images differ, nothing found; 2 trouble. See n52fd-image(1).\n");
    return text;
}

/*
 * Holds the verbs and options as data and turns them into the --help text. toolUsageText writes a
 * fixed opening, a line per verb and a line per option in table order, then the exit statuses;
 * appendColumns lines up the help texts. A new row in a table therefore shows up in the help with
 * no other change here.
 */
#include "imagetool/tool_options.h"

const std::vector<VerbDescription> verbTable = {
    {"info", "IMAGE", "the format, write protection, every track and a summary"},
    {"create", "OUT", "a blank N5200 disk; .d88, .imd or .img names the format"},
    {"convert", "IN OUT", "the disk in another format; stops if something would be lost"},
    {"diff", "A B", "the sectors that differ; exit status 1 when any do"},
    {"dump", "IMAGE", "every sector as the viewer prints it"},
    {"copies", "IMAGE C/H/R", "every copy a flux image holds of one sector"},
};

// An option that several verbs take lists them in one string with a blank between, as force does,
// and the help prints that string unchanged: [create convert].
const std::vector<ToolOptionDescription> toolOptionTable = {
    {"json", "", "info as JSON", "info"},
    {"fill", "BYTE", "the byte every sector holds, default 0x40", "create"},
    {"format", "d88|imd|raw", "OUT's format if its name does not say", "convert"},
    {"lossy", "", "convert even if marks or faults are lost", "convert"},
    {"force", "", "replace OUT if it exists", "create convert"},
    {"code", "ebcdic|n52jis|sjis|jis", "the hex column's code, default n52jis", "dump"},
    {"encoding", "utf8|sjis", "UTF-8 (default) or Shift-JIS text", "dump"},
    {"sector", "C/H/R", "only cylinder C, head H, sector R", "dump"},
    {"help", "", "show this summary", ""},
    {"version", "", "show the version and the image formats", ""},
};

namespace {

// Help for a verb starts in this column, for an option in the next; a
// longer name pushes its help two blanks behind it.
constexpr std::size_t verbColumn = 18;
constexpr std::size_t optionColumn = 24;

// Takes left by value because it pads it in place. "  info IMAGE" has 12 characters and is filled
// to 18; "  copies IMAGE C/H/R" has 20, so its help starts after 22. A left part of exactly the
// column's width also gets the two blanks.
void appendColumns(std::string& text, std::string left, std::size_t column, std::string_view help) {
    if (left.size() < column) left.resize(column, ' ');
    else left.append("  ");
    text.append(left).append(help).push_back('\n');
}

}  // namespace

std::string toolUsageText() {
    std::string text =
        "usage: n52fd-image VERB [OPTION]... OPERAND...\n"
        "       n52fd-image --help | --version\n"
        "Look into, make, convert, compare and dump N5200 floppy disk images.\n\n";
    for (const VerbDescription& verb : verbTable) {
        std::string left = "  ";
        left.append(verb.name).append(" ").append(verb.argument);
        appendColumns(text, std::move(left), verbColumn, verb.help);
    }
    text.push_back('\n');
    for (const ToolOptionDescription& option : toolOptionTable) {
        std::string left = "  --";
        left.append(option.name);
        // A flag gets no equals sign: --json, but --fill=BYTE.
        if (!option.argument.empty()) left.append("=").append(option.argument);
        std::string help(option.help);
        if (!option.verbs.empty()) help.append(" [").append(option.verbs).append("]");
        appendColumns(text, std::move(left), optionColumn, help);
    }
    text.append(
        "\nExit status: 0 done (diff: the same), 1 diff: they differ, 2 trouble.\n"
        "See n52fd-image(1) for the formats and what each of them can hold.\n");
    return text;
}

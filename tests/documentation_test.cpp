// The manual pages, --help, --version and the bash completions, held
// against the programs' own option and verb tables: an option or verb the
// programs accept and one of these leaves out fails here, and so does one
// they name that the programs no longer have.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/process_runner.h"
#include "doubles/scratch_files.h"
#include "host/formats/image_format_table.h"
#include "host/command_line/command_line.h"
#include "host/formats/d88_image.h"
#include "host/model/disk_model.h"
#include "host/images/drive_image.h"
#include "host/files/durable_file.h"
#include "host/files/file_system.h"
#include "host/formats/imd_image.h"
#include "host/images/open_image.h"
#include "host/formats/raw_image.h"
#include "imagetool/tool_options.h"

namespace {

// The build passes the source folder in as a macro; the pages, completions, README and CMake files
// are read from there, not from an installed copy.
const std::string sourceDir = N52FD_SOURCE_DIR;

// One form for the options of both programs, whose own tables have different types, so that each
// check is written once.
struct OptionWord {
    std::string name;      // without "--"
    std::string argument;  // empty: a flag
    std::string verbs;     // the verbs that take it, blank-separated; empty: the program itself
};

struct DocumentedProgram {
    std::string name;
    std::string binary;
    std::vector<OptionWord> options;
    std::vector<std::string> verbs;  // empty: the program has none
};

// googletest finds this by the argument's type and names the program in a failure instead of
// dumping the bytes of the struct.
void PrintTo(const DocumentedProgram& program, std::ostream* out) { *out << program.name; }

// Copies the tables of both programs into one form. The viewer has no verbs, so its options get an
// empty verb list, which takesOption reads as taken everywhere.
std::vector<DocumentedProgram> documentedPrograms() {
    std::vector<DocumentedProgram> programs;
    DocumentedProgram viewer{"n52fd", N52FD_BINARY, {}, {}};
    for (const OptionDescription& option : optionTable)
        viewer.options.push_back({std::string(option.name), std::string(option.argument), ""});
    programs.push_back(viewer);
    DocumentedProgram tool{"n52fd-image", N52FD_IMAGE_BINARY, {}, {}};
    for (const ToolOptionDescription& option : toolOptionTable)
        tool.options.push_back({std::string(option.name), std::string(option.argument), std::string(option.verbs)});
    for (const VerbDescription& verb : verbTable) tool.verbs.emplace_back(verb.name);
    programs.push_back(tool);
    return programs;
}

// Empty parts are dropped: doubled separators and one at the end add nothing, and an empty text
// gives an empty list.
std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The alternatives of an argument such as "utf8|sjis"; none for a
// placeholder such as IMAGE.
std::vector<std::string> alternatives(const std::string& argument) {
    // The bar alone decides: "d88|imd|raw|scp|hfe" gives five values, while "C/H/R" gives none and
    // its option is left out of the value checks.
    if (argument.find('|') == std::string::npos) return {};
    return splitOn(argument, '|');
}

// Compares whole words of the list: with "convert read" the verb read takes the option and write
// does not. An option with an empty list is taken by any verb.
bool takesOption(const OptionWord& option, const std::string& verb) {
    if (option.verbs.empty()) return true;
    const std::vector<std::string> verbs = splitOn(option.verbs, ' ');
    return std::find(verbs.begin(), verbs.end(), verb) != verbs.end();
}

// The cast is needed because isalnum is undefined for a negative char, which a byte of a UTF-8
// character can be.
bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; }

// Whether word stands in text as a whole word: "--printer" is not in
// "--printer-encoding", "info" not in "information".
bool hasWord(const std::string& text, const std::string& word) {
    // A rejected hit does not end the search; it goes on one character further, since a later
    // place may hold the word on its own.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        // An option may also follow a letter directly, because plainRoff joins macro arguments:
        // "-h" and "--help" can come out as "-h--help". A third dash in front still rules it out.
        const bool startsClean = at == 0 || !isWordCharacter(text[at - 1]) ||
                                 (word.rfind("--", 0) == 0 && text[at - 1] != '-');
        const std::size_t end = at + word.size();
        if (startsClean && (end == text.size() || !isWordCharacter(text[end]))) return true;
    }
    return false;
}

// Every "--name" in text.
std::set<std::string> longOptionsIn(const std::string& text) {
    std::set<std::string> found;
    // The character in front must not be a letter, digit or dash, so a longer row of dashes gives
    // no name. The name stops at the first character that is not a lower-case letter, digit or
    // dash: "--fd0=IMAGE" gives "fd0". A bare "--" gives nothing.
    const std::regex pattern("(^|[^-A-Za-z0-9])--([a-z0-9][-a-z0-9]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert((*it)[2]);
    return found;
}

// A line of roff as it reads: escapes resolved or dropped, the arguments
// of a font macro (.B, .BI, .BR ...) joined as they print.
std::string plainRoff(const std::string& line) {
    std::string text;
    std::string body = line;
    bool joinArguments = false;
    // A request line loses its macro name and keeps its arguments; one without arguments becomes
    // empty.
    if (!body.empty() && body[0] == '.') {
        const std::size_t blank = body.find(' ');
        const std::string macro = body.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
        body = blank == std::string::npos ? "" : body.substr(blank + 1);
        joinArguments = macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos &&
                        std::string("BIR").find(macro[1]) != std::string::npos;
    }
    bool quoted = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // Quotes are not printed but keep the blanks between them from being joined away: .BR "a
        // b" c reads "a bc".
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ' ' && joinArguments && !quoted) continue;
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == body.size()) {
            text.push_back(c);
            continue;
        }
        // From here i stands on the character after the backslash. Each case has to leave i on the
        // last character of its escape, because the loop steps on by one.
        const char next = body[++i];
        switch (next) {
        case '-': text.push_back('-'); break;
        case 'e': text.push_back('\\'); break;
        // Font changes print nothing. For \f(CW the index moves three on, to the W; for \f[B] to
        // the closing bracket; for \fB to the B.
        case 'f':  // a font change: \fB, \f(CW, \f[B]
            if (i + 1 < body.size() && body[i + 1] == '(') i += 3;
            else if (i + 1 < body.size() && body[i + 1] == '[') i = body.find(']', i);
            else ++i;
            break;
        // Except for the apostrophe, a named character becomes a single "?": it still takes up a
        // place but cannot match a letter of an option or verb.
        case '(':  // a two-letter character name
            if (body.compare(i + 1, 2, "aq") == 0) text.push_back('\'');
            else text.push_back('?');
            i += 2;
            break;
        case '[': i = body.find(']', i); text.push_back('?'); break;
        case '"': return text;  // a comment to the end of the line
        // These escapes print no character of their own, so nothing is added and words on both
        // sides stay whole.
        case '&':
        case 'c':
        case '|':
        case '^': break;
        // Any other escaped character stands for itself. An escaped blank gets in here and so
        // survives the joining of macro arguments.
        default: text.push_back(next); break;
        }
        // A bracket that is not closed leaves i at npos. Without this stop the loop's increment
        // would wrap it to 0 and read the line again from the start, without end.
        if (i == std::string::npos) break;
    }
    return text;
}

// A manual page as source lines. section picks the raw lines, and tags and plainSection work on
// its result, so they share its idea of where a section ends.
struct ManualPage {
    std::vector<std::string> lines;  // the source, comments left out

    // The source lines of the section .SH name, up to the next .SH.
    std::vector<std::string> section(const std::string& name) const {
        // Sections of the same name are run together, and a name the page lacks gives an empty
        // list; hasSection tells that apart from a section without lines.
        std::vector<std::string> found;
        bool inside = false;
        for (const std::string& line : lines) {
            if (line.rfind(".SH", 0) == 0) {
                std::string title = line.substr(3);
                // Takes blanks and quotes off both ends, so .SH "EXIT STATUS" and .SH EXIT STATUS
                // give the same title. With a bare .SH both searches find nothing, and the title
                // ends up empty.
                title.erase(0, title.find_first_not_of(" \""));
                title.erase(title.find_last_not_of(" \"") + 1);
                inside = title == name;
                continue;
            }
            if (inside) found.push_back(line);
        }
        return found;
    }
    // Stricter than section: the heading line has to match to the character, with one blank and
    // either no quotes or a pair of them.
    bool hasSection(const std::string& name) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line == ".SH " + name || line == ".SH \"" + name + "\"";
        });
    }
    // The tags of the .TP and .TQ items of a section, as they print.
    std::vector<std::string> tags(const std::string& name) const {
        const std::vector<std::string> body = section(name);
        std::vector<std::string> found;
        // The tag is the source line right after .TP or .TQ. The loop stops one line early, so a
        // .TP that ends the section is not followed past the end. A .TQ adds a tag of its own to
        // the list.
        for (std::size_t i = 0; i + 1 < body.size(); ++i)
            if (body[i].rfind(".TP", 0) == 0 || body[i].rfind(".TQ", 0) == 0) found.push_back(plainRoff(body[i + 1]));
        return found;
    }
    // Each source line keeps a line of its own, so a word at the end of one is not run into the
    // next.
    std::string plainSection(const std::string& name) const {
        std::string text;
        for (const std::string& line : section(name)) text += plainRoff(line) + "\n";
        return text;
    }
};

// Both forms of roff comment line are left out here, so an option named in a comment does not
// count as documented.
ManualPage readManualPage(const std::string& program) {
    ManualPage page;
    std::istringstream in(readFileBytes<std::string>(sourceDir + "/man/" + program + ".1"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(".\\\"", 0) != 0 && line.rfind("'\\\"", 0) != 0) page.lines.push_back(line);
    return page;
}

// Blank lines are dropped by splitOn, so each line a caller gets has at least one character.
std::vector<std::string> linesOf(const std::string& text) { return splitOn(text, '\n'); }

// Counts the bytes that do not continue a UTF-8 character, those whose top two bits are not 10: a
// two-byte letter such as C3 A9 counts as one.
std::size_t displayWidth(const std::string& line) {
    std::size_t width = 0;
    for (const char c : line) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return width;
}

// When the project line is not found, "?" takes the version's place, so the comparison with
// --version fails and shows it.
std::string projectVersion() {
    const std::string top = readFileBytes<std::string>(sourceDir + "/CMakeLists.txt");
    std::smatch match;
    if (!std::regex_search(top, match, std::regex(R"(project\(n52fd\s+VERSION\s+([0-9.]+))"))) return "?";
    return match[1];
}

// What the program's completion offers for the words of a command line,
// the last one being completed; "=" stands alone, as bash splits it.
std::vector<std::string> completions(const std::string& program, const std::vector<std::string>& words,
                                     const std::string& folder) {
    // Stands in for an interactive bash: sources the completion, asks complete -p for the function
    // registered for the program, fills the COMP_ variables and calls the function with the
    // command, the current word and the one before it. Exit status 3 means the completion did not
    // load, 4 that it registered no function. words must not be empty, as its last entry is the
    // one being completed; "" means nothing typed yet.
    const std::string script =
        "source \"$1\" || exit 3; shift\n"
        "function=$(complete -p \"$1\" 2>/dev/null | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n"
        "[ -n \"$function\" ] || exit 4\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()\n"
        "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "\"$function\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // The startup files are switched off so that a user's own settings cannot change the replies.
    // The "bash" after the script becomes $0, the completion's path $1, and the program with its
    // words what is left after the shift.
    std::vector<std::string> command = {"/bin/bash", "--norc", "--noprofile", "-c", script, "bash",
                                        sourceDir + "/completion/" + program, program};
    command.insert(command.end(), words.begin(), words.end());
    const ProcessResult result = runProcess(command, "", folder);
    // EXPECT and not ASSERT, because googletest allows the fatal form in functions returning void
    // only; after a failure the replies are still returned.
    EXPECT_EQ(result.exitStatus, 0) << "completing " << program << ": " << result.err;
    // With no replies printf still prints one empty line; linesOf drops it, so the result is an
    // empty list.
    std::vector<std::string> replies = linesOf(result.out);
    // The order is by byte, capitals first, and the lists the tests expect are written that way.
    // Repeats are kept, so a reply offered twice fails a comparison.
    std::sort(replies.begin(), replies.end());
    return replies;
}

std::vector<std::string> sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
}

// What completing "--" should offer after the given verb (empty: before any).
std::vector<std::string> expectedOptionReplies(const DocumentedProgram& program, const std::string& verb) {
    // A program without verbs offers all its options. For the tool, before a verb these are
    // "--help" and "--version"; after info they are "--help", "--json" and "--version". One with
    // an argument ends in "=", as in "--fill=".
    std::vector<std::string> replies;
    for (const OptionWord& option : program.options) {
        const bool offered = program.verbs.empty() || (verb.empty() ? option.verbs.empty() : takesOption(option, verb));
        if (offered) replies.push_back("--" + option.name + (option.argument.empty() ? "" : "="));
    }
    return sorted(replies);
}

class Documentation : public ::testing::TestWithParam<DocumentedProgram> {};

}  // namespace

// Checks both directions: each option needs a tag under OPTIONS naming it and its values, and each
// option named in a tag has to be in the program's table. The verbs are held against COMMANDS and
// the synopsis in the same way, though the synopsis only for missing ones.
TEST_P(Documentation, manualPageHasAnItemForEveryOptionAndVerbAndNoOther) {
    const DocumentedProgram& program = GetParam();
    const ManualPage page = readManualPage(program.name);
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
        EXPECT_TRUE(page.hasSection(section)) << program.name << "(1) has no " << section << " section";

    const std::vector<std::string> tags = page.tags("OPTIONS");
    std::set<std::string> tagged;
    for (const std::string& tag : tags)
        for (const std::string& name : longOptionsIn(tag)) tagged.insert(name);
    const std::string synopsis = page.plainSection("SYNOPSIS");
    for (const OptionWord& option : program.options) {
        SCOPED_TRACE("--" + option.name);
        // The first tag naming the option is the one whose values are checked below, so the values
        // have to stand on that same line.
        const auto tag = std::find_if(tags.begin(), tags.end(),
                                      [&](const std::string& t) { return hasWord(t, "--" + option.name); });
        // There is no tag to look at for values, so the failure is recorded and the next option is
        // tried; one run then lists all that are missing.
        if (tag == tags.end()) {
            ADD_FAILURE() << program.name << "(1) has no item for --" << option.name << " under OPTIONS";
            continue;
        }
        for (const std::string& value : alternatives(option.argument))
            EXPECT_TRUE(hasWord(*tag, value)) << "the item '" << *tag << "' does not name the value " << value;
    }
    std::set<std::string> known;
    for (const OptionWord& option : program.options) known.insert(option.name);
    for (const std::string& name : tagged)
        EXPECT_TRUE(known.count(name)) << program.name << "(1) documents --" << name << ", which the program lacks";

    // The viewer has no verbs, and its page is not asked for COMMANDS.
    if (program.verbs.empty()) return;
    std::set<std::string> verbTags;
    // A verb's tag goes on with its operands, so it is cut at the first blank: "diff A B" gives
    // "diff". Without a blank the whole tag is taken.
    for (const std::string& tag : page.tags("COMMANDS")) verbTags.insert(tag.substr(0, tag.find(' ')));
    EXPECT_EQ(verbTags, std::set<std::string>(program.verbs.begin(), program.verbs.end()))
        << "the items under COMMANDS are not the program's verbs";
    for (const std::string& verb : program.verbs)
        EXPECT_TRUE(hasWord(synopsis, verb)) << "the synopsis does not show " << verb;
}

// Runs the built program instead of calling its help function, so the path from the command line
// to the output is covered too.
TEST_P(Documentation, helpNamesEveryOptionAndVerbOnOneScreen) {
    const DocumentedProgram& program = GetParam();
    const ProcessResult result = runProcess({program.binary, "--help"}, "");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    for (const OptionWord& option : program.options)
        EXPECT_TRUE(hasWord(result.out, "--" + option.name)) << "--help does not name --" << option.name;
    for (const std::string& verb : program.verbs)
        EXPECT_TRUE(hasWord(result.out, verb)) << "--help does not name the verb " << verb;
    std::set<std::string> known;
    for (const OptionWord& option : program.options) known.insert(option.name);
    // The other direction: an option the help text still mentions after it has left the table
    // fails here.
    for (const std::string& name : longOptionsIn(result.out))
        EXPECT_TRUE(known.count(name)) << "--help names --" << name << ", which the program lacks";

    const std::vector<std::string> lines = linesOf(result.out);
    // The tool's help fills these 24 rows exactly, so a new line in it fails here first.
    EXPECT_LE(lines.size(), 24u) << "--help takes more than one 24-row screen";
    for (const std::string& line : lines)
        EXPECT_LE(displayWidth(line), 80u) << "--help is wider than 80 columns here:\n" << line;
    EXPECT_NE(result.out.find(program.name + "(1)"), std::string::npos) << "--help does not point to the manual";
}

// Every exit status the manual page lists, --help gives too.
TEST_P(Documentation, helpGivesEveryExitStatusOfTheManualPage) {
    const DocumentedProgram& program = GetParam();
    const ProcessResult result = runProcess({program.binary, "--help"}, "");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // find gives npos when "Exit" is missing, and substr would throw on that. The smaller of the
    // two positions gives an empty text instead, and each status is then reported as not given.
    const std::string exitText = result.out.substr(std::min(result.out.find("Exit"), result.out.size()));
    std::set<std::string> statuses;
    for (const std::string& line : linesOf(readManualPage(program.name).plainSection("EXIT STATUS"))) {
        // A row of the table is digits followed by a tab: "0", a tab and "done" gives "0". A line
        // that starts otherwise, or holds digits alone, is passed over.
        const std::size_t digits = line.find_first_not_of("0123456789");
        if (digits != 0 && digits != std::string::npos && line[digits] == '\t') statuses.insert(line.substr(0, digits));
    }
    // Without this a page whose table is not recognised would give an empty set, and the loop
    // below would pass without checking anything.
    EXPECT_GE(statuses.size(), 3u) << "no table of statuses in " << program.name << "(1)";
    for (const std::string& status : statuses)
        EXPECT_TRUE(hasWord(exitText, status)) << "--help does not give exit status " << status;
}

TEST_P(Documentation, versionNamesTheProjectVersionAndEveryFormatTheBuildOpens) {
    const DocumentedProgram& program = GetParam();
    const ProcessResult result = runProcess({program.binary, "--version"}, "");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], program.name + " " + projectVersion());

    // The first line is left out of the search, so a format's name has to stand in the lines after
    // it.
    const std::string formatLines = result.out.substr(lines[0].size());
    // Both programs are held against the viewer's page, which has the list of formats.
    const std::vector<std::string> formatTags = readManualPage("n52fd").tags("DISK IMAGES");
    // Every format of the table is named on the version's lines and has
    // an item in the manual page's DISK IMAGES section.
    for (const ImageFormatEntry& entry : imageFormats()) {
        const std::string format(entry.name);
        EXPECT_TRUE(hasWord(formatLines, format)) << program.name << " --version does not name " << format;
        EXPECT_TRUE(std::find(formatTags.begin(), formatTags.end(), format) != formatTags.end())
            << "n52fd(1) has no DISK IMAGES item for " << format;
    }
    // One image of each writable format, opened as the viewer opens it: the
    // name its format gives is one of those.
    TemporaryFolder scratch;
    const DiskModel disk = formattedN5200Disk(0x40);
    const std::vector<std::uint8_t> d88 = encodeD88(disk);
    const std::vector<std::uint8_t> imd = encodeImd(disk, imdHeaderLine(0));
    const std::vector<std::uint8_t> raw(RawImage::fileSize, 0x40);
    // Holds pointers to the three buffers above to avoid copies; they have to outlive the loop.
    const std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> images = {
        {"disk.d88", &d88}, {"disk.imd", &imd}, {"disk.img", &raw}};
    for (const auto& [name, bytes] : images) {
        writeFileBytes(scratch.file(name), std::string(bytes->begin(), bytes->end()));
        // The opened image is a temporary that goes at the end of this statement, so its format's
        // name is copied into a string here.
        const std::string format(openDriveImage(scratch.file(name), OpenOptions{})->formatName());
        EXPECT_TRUE(hasWord(formatLines, format)) << program.name << " --version does not name " << format;
        EXPECT_TRUE(std::find(formatTags.begin(), formatTags.end(), format) != formatTags.end())
            << "n52fd(1) has no DISK IMAGES item for " << format;
    }
}

// For the tool, options are asked for before a verb and after each one, as the replies differ;
// exact lists are compared, so an option offered where it is not taken fails as well.
TEST_P(Documentation, completionOffersEveryOptionAndItsValues) {
    const DocumentedProgram& program = GetParam();
    TemporaryFolder scratch;
    std::vector<std::string> before;  // the words that lead to where options are offered
    if (program.verbs.empty()) {
        EXPECT_EQ(completions(program.name, {"--"}, scratch.path()), expectedOptionReplies(program, ""));
    } else {
        // An empty first word has to bring the verbs and nothing else: an image or option among
        // them would fail.
        EXPECT_EQ(completions(program.name, {""}, scratch.path()), sorted(program.verbs))
            << "the first word is not completed to the verbs";
        EXPECT_EQ(completions(program.name, {"--"}, scratch.path()), expectedOptionReplies(program, ""));
        for (const std::string& verb : program.verbs) {
            SCOPED_TRACE(verb);
            EXPECT_EQ(completions(program.name, {verb, "--"}, scratch.path()), expectedOptionReplies(program, verb));
        }
    }
    for (const OptionWord& option : program.options) {
        const std::vector<std::string> values = alternatives(option.argument);
        if (values.empty()) continue;
        SCOPED_TRACE("--" + option.name);
        std::vector<std::string> words;
        if (!program.verbs.empty()) {
            // The values are asked for behind the first verb that takes the option, for format
            // that is convert; the other verbs are not tried.
            const auto verb = std::find_if(program.verbs.begin(), program.verbs.end(),
                                           [&](const std::string& v) { return takesOption(option, v); });
            // The iterator is dereferenced next, so an option whose verbs are not in the verb
            // table has to end the test here.
            ASSERT_NE(verb, program.verbs.end());
            words.push_back(*verb);
        }
        // This is --format= with nothing behind it, as bash hands it over: the option, the sign
        // and an empty word.
        words.insert(words.end(), {"--" + option.name, "=", ""});
        EXPECT_EQ(completions(program.name, words, scratch.path()), sorted(values));
        // Takes out the "=" and leaves the empty word last: "convert", "--format", "=", "" becomes
        // "convert", "--format", "". Both spellings have to offer the same values.
        words.erase(words.end() - 2);  // the value as the next word
        EXPECT_EQ(completions(program.name, words, scratch.path()), sorted(values));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Documentation, ::testing::ValuesIn(documentedPrograms()),
                         [](const ::testing::TestParamInfo<DocumentedProgram>& info) {
                             // googletest takes letters, digits and underscores in these names, so
                             // "n52fd-image" with its dash cannot be used itself.
                             return info.param.name == "n52fd" ? std::string("viewer") : std::string("imageTool");
                         });

// The image options take image files and folders, nothing else.
TEST(ViewerCompletion, imageOptionsOfferImagesAndFolders) {
    TemporaryFolder scratch;
    // Capitals in an extension have to count as an image too, while notes.txt, screen.bin and the
    // backup a.d88.orig must not be offered.
    for (const char* name : {"a.d88", "B.IMD", "c.img", "notes.txt", "a.d88.orig", "screen.bin", "d.td0", "e.NFD",
                             "f.scp", "g.hfe", "track00.0.raw"})
        writeFileBytes(scratch.file(name), "x");
    ASSERT_EQ(::mkdir(scratch.file("rescued").c_str(), 0755), 0);
    const std::vector<std::string> images = {"B.IMD", "a.d88", "c.img", "d.td0", "e.NFD", "f.scp", "g.hfe",
                                             "rescued", "track00.0.raw"};
    // Each of the four drive options is tried with "=" and with the image as the next word.
    for (int drive = 0; drive < 4; ++drive) {
        const std::string option = "--fd" + std::to_string(drive);
        EXPECT_EQ(completions("n52fd", {option, "=", ""}, scratch.path()), images) << option;
        EXPECT_EQ(completions("n52fd", {option, ""}, scratch.path()), images) << option;
    }
    // a.d88.orig starts with "a" as well but stays out, so the filter also holds once part of a
    // name is typed.
    EXPECT_EQ(completions("n52fd", {"--fd0", "=", "a"}, scratch.path()), std::vector<std::string>{"a.d88"});
    // After "--" every word is an argument, never an option.
    EXPECT_EQ(completions("n52fd", {"--", "--"}, scratch.path()), std::vector<std::string>{});
}

// The tool's verbs take images and the backups the viewer keeps of them,
// which the README's workflow diffs against the edited image.
TEST(ImageToolCompletion, imagesAndTheirBackupsAreOffered) {
    TemporaryFolder scratch;
    // An .orig name counts when an image's extension stands before it, in capitals too; notes.orig
    // has none and must not appear.
    for (const char* name : {"a.d88", "a.d88.orig", "B.IMD.ORIG", "notes.txt", "notes.orig"})
        writeFileBytes(scratch.file(name), "x");
    // The image already given as the first operand is offered again for the second.
    EXPECT_EQ(completions("n52fd-image", {"diff", "a.d88", ""}, scratch.path()),
              std::vector<std::string>({"B.IMD.ORIG", "a.d88", "a.d88.orig"}));
    EXPECT_EQ(completions("n52fd-image", {"info", "a"}, scratch.path()),
              std::vector<std::string>({"a.d88", "a.d88.orig"}));
}

// A bare word is an image for the next drive, or n.
TEST(ViewerCompletion, bareWordsOfferImagesFoldersAndN) {
    TemporaryFolder scratch;
    for (const char* name : {"a.d88", "B.IMD", "notes.txt", "nine.img"}) writeFileBytes(scratch.file(name), "x");
    ASSERT_EQ(::mkdir(scratch.file("rescued").c_str(), 0755), 0);
    // "n" is expected although no file has that name: it is a word of the viewer's own, sorted in
    // among the files.
    EXPECT_EQ(completions("n52fd", {""}, scratch.path()),
              std::vector<std::string>({"B.IMD", "a.d88", "n", "nine.img", "rescued"}));
    // Typing "n" keeps the word and the image that begins with it; notes.txt begins with it too
    // but is no image.
    EXPECT_EQ(completions("n52fd", {"--write-protect", "a.d88", "n"}, scratch.path()),
              std::vector<std::string>({"n", "nine.img"}));
    EXPECT_EQ(completions("n52fd", {"--", "a"}, scratch.path()), std::vector<std::string>{"a.d88"});
}

// Where the pages say the program keeps its files, the program agrees.
TEST(ViewerManualPage, filesSectionNamesTheDefaultPrinterAndTheBackup) {
    const std::string files = readManualPage("n52fd").plainSection("FILES");
    // A default-made CommandLine carries the printer used when none is given, so a changed default
    // fails here until the page follows.
    EXPECT_TRUE(hasWord(files, CommandLine{}.printer)) << "FILES does not name the default printer";

    TemporaryFolder scratch;
    // Called "image" so that the backup's name comes out as the page has to write it, with "image"
    // for the user's file.
    const std::string image = scratch.file("image");
    writeFileBytes(image, "x");
    const std::string backup = DurableFile::open(image, realFileSystem()).backupPath();
    const std::string backupName = backup.substr(backup.rfind('/') + 1);
    // Makes sure the backup's name is built on the file's own before that name is looked for in
    // the page.
    ASSERT_EQ(backupName.rfind("image", 0), 0u) << backup;
    EXPECT_TRUE(hasWord(files, backupName)) << "FILES does not name the backup " << backupName;
}

namespace {

// The rooms host/CMakeLists.txt builds, in its order.
std::vector<std::string> builtRooms() {
    // Reads the room's name as the first word after the parenthesis, so it has to stand on the
    // same line as the call. Calls that are indented are not seen.
    std::ifstream in(sourceDir + "/host/CMakeLists.txt");
    std::vector<std::string> rooms;
    std::string line;
    const std::string call = "add_machine_room(";
    while (std::getline(in, line)) {
        if (line.rfind(call, 0) != 0) continue;
        // When the call goes on to further lines there is no closing parenthesis here; the length
        // is then larger than the line, and substr stops at its end.
        const std::string inside = line.substr(call.size(), line.find(')') - call.size());
        rooms.push_back(splitOn(inside, ' ').front());
    }
    return rooms;
}

}  // namespace

// The README's map of the machine's code names every room the build makes,
// in the build's order, and no folder of host/ is left out of both.
TEST(ReadmeSourceMap, namesEveryRoomOfTheBuildInItsOrder) {
    std::ifstream in(sourceDir + "/README.md");
    std::vector<std::string> mapped;
    std::string line;
    // The start of the table row is 8 characters long, so the name runs from there to the next
    // slash: "model" out of a row for host/model/.
    while (std::getline(in, line))
        if (line.rfind("| `host/", 0) == 0) mapped.push_back(line.substr(8, line.find('/', 8) - 8));
    std::vector<std::string> built = builtRooms();
    // Has to come before built is sorted below, as it compares the order as well as the names.
    EXPECT_EQ(mapped, built);
    std::vector<std::string> folders;
    // Looks at the folders directly in host/. A directory iterator gives them in no fixed order,
    // so both lists are sorted before they are compared.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(sourceDir + "/host"))
        if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    std::sort(built.begin(), built.end());
    EXPECT_EQ(folders, built);
}

// A command copied from the README or a synopsis runs as shown: no table's
// escaped bar ("\|") before a printer command, no blanks inside c/h/r.
TEST(CopiedCommands, readTheWayTheyAreTyped) {
    const std::string readme = readFileBytes<std::string>(sourceDir + "/README.md");
    const std::size_t bar = readme.find("\\|");
    // googletest evaluates the message on failure alone, when bar is a real position; it then
    // shows up to 40 characters before the bar.
    EXPECT_EQ(bar, std::string::npos) << "the README escapes a bar: " << readme.substr(bar > 40 ? bar - 40 : 0, 80);
    for (const char* program : {"n52fd", "n52fd-image"}) {
        // Looks at the text as it prints, after plainRoff has joined the macro arguments, so
        // blanks that roff itself would drop do not count.
        const std::string synopsis = readManualPage(program).plainSection("SYNOPSIS");
        EXPECT_EQ(synopsis.find(" / "), std::string::npos) << program << "(1):\n" << synopsis;
    }
}

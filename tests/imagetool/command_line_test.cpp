/*
 * Holds the image tool's command line to exact results at three depths: the command
 * parseToolCommand makes from a list of words, the status and two outputs tool() gives for them,
 * and the built program run as a process. A table of bad lines goes through tool(), each expecting
 * status 2 and one exact line of error text. The help test walks verbTable and toolOptionTable and
 * feeds their entries back to the parser, so the tables, the help text and the parser must agree.
 * The last test ties the program to what tool() and toolUsageText() give.
 */
#include "imagetool/image_tool.h"
#include "imagetool/tool_run.h"
#include "imagetool/tool_command_line.h"
#include "imagetool/tool_options.h"

#include "doubles/process_runner.h"
#include "fixture_files.h"
#include "host/image_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string demoDisk = N52FD_DEMO_DISK;
const std::string toolBinary = N52FD_IMAGE_BINARY;

struct BadLine {
    const char* label;
    std::vector<std::string> words;
    // The middle of the message only: the test puts "n52fd-image: " before it and "; see
    // n52fd-image --help" with a newline after it. The words leave out the program's name, so an
    // empty list means nothing was typed after it.
    const char* wantError;
};

class ImageToolCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(ImageToolCommandLine, isRefusedWithStatusTwo) {
    const ToolRun run = tool(GetParam().words);
    EXPECT_EQ(run.status, 2);
    // One line: what is wrong, and where to look.
    EXPECT_EQ(run.err, std::string("n52fd-image: ") + GetParam().wantError + "; see n52fd-image --help\n");
    EXPECT_EQ(run.out, "");
}

// Each label ends up in a test's name, which googletest wants unique and without spaces or dashes.
// Limits are tried just outside: 0x100 is 256, one above the largest fill byte; cylinder 77 is one
// above 76; sector 0 is one below 1. A dash word in the verb's place, such as -x, is reported as
// an unknown verb, not as an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Lines, ImageToolCommandLine,
    ::testing::Values(
        BadLine{"nothing", {}, "no verb given"},
        BadLine{"unknownVerb", {"show", "disk.d88"},
                "unknown verb 'show'; the verbs are info, create, convert, diff, dump, find, read, write, copies"},
        BadLine{"unknownOption", {"info", "--verbose", "disk.d88"}, "unknown option '--verbose'"},
        BadLine{"singleDashIsNoOption", {"-x"}, "unknown verb '-x'; the verbs are info, create, convert, diff, dump, find, read, write, copies"},
        BadLine{"shortOptionsOnlyAlone", {"-hV"}, "unknown verb '-hV'; the verbs are info, create, convert, diff, dump, find, read, write, copies"},
        BadLine{"optionOfAnotherVerb", {"info", "--lossy", "disk.d88"}, "info takes no --lossy"},
        BadLine{"forceOnAReadingVerb", {"diff", "--force", "a.d88", "b.d88"}, "diff takes no --force"},
        BadLine{"flagWithAValue", {"info", "--json=yes", "disk.d88"}, "--json takes no value"},
        BadLine{"valueMissing", {"create", "disk.d88", "--fill"}, "--fill needs a value (BYTE)"},
        BadLine{"fillTooBig", {"create", "--fill=0x100", "disk.d88"},
                "--fill takes a byte, 0-255 or 0x00-0xFF, not '0x100'"},
        BadLine{"fillNotANumber", {"create", "--fill=space", "disk.d88"},
                "--fill takes a byte, 0-255 or 0x00-0xFF, not 'space'"},
        BadLine{"fillNegative", {"create", "--fill=-1", "disk.d88"},
                "--fill takes a byte, 0-255 or 0x00-0xFF, not '-1'"},
        BadLine{"fillBareHexPrefix", {"create", "--fill=0x", "disk.d88"},
                "--fill takes a byte, 0-255 or 0x00-0xFF, not '0x'"},
        // A value typed with a newline or an escape in it stays on the one line.
        BadLine{"valueWithControls", {"create", "--fill=1\n\x1b[2J", "disk.d88"},
                "--fill takes a byte, 0-255 or 0x00-0xFF, not '1\\n\\x1b[2J'"},
        BadLine{"verbWithControls", {"in\nfo", "disk.d88"},
                "unknown verb 'in\\nfo'; the verbs are info, create, convert, diff, dump, find, read, write, copies"},
        BadLine{"unknownFormat", {"convert", "--format=dsk", "a.d88", "b"},
                "--format takes d88, imd, raw, scp or hfe, not 'dsk'"},
        BadLine{"unknownCode", {"dump", "--code=ascii", "a.d88"},
                "--code takes ebcdic, n52jis, sjis or jis, not 'ascii'"},
        BadLine{"unknownEncoding", {"dump", "--encoding=latin1", "a.d88"},
                "--encoding takes utf8 or sjis, not 'latin1'"},
        BadLine{"sectorOffTheDisk", {"dump", "--sector=77/0/1", "a.d88"},
                "--sector takes CYLINDER/HEAD/SECTOR within 0-76/0-1/1-26, not '77/0/1'"},
        BadLine{"sectorZero", {"dump", "--sector=1/0/0", "a.d88"},
                "--sector takes CYLINDER/HEAD/SECTOR within 0-76/0-1/1-26, not '1/0/0'"},
        BadLine{"sectorHalf", {"dump", "--sector=1/0", "a.d88"},
                "--sector takes CYLINDER/HEAD/SECTOR within 0-76/0-1/1-26, not '1/0'"},
        BadLine{"noOperand", {"info"}, "info takes IMAGE, given 0 operands"},
        BadLine{"oneOperandOfTwo", {"convert", "a.d88"}, "convert takes IN OUT, given 1 operand"},
        BadLine{"threeOperands", {"diff", "a", "b", "c"}, "diff takes A B, given 3 operands"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.label); });

TEST(ImageToolParsing, optionsGoAnywhereAndDoubleDashEndsThem) {
    const ToolCommand spaced = parseToolCommand({"dump", "--code", "jis", "disk.d88", "--encoding", "sjis"});
    EXPECT_EQ(spaced.verb, "dump");
    EXPECT_EQ(spaced.operands, std::vector<std::string>({"disk.d88"}));
    EXPECT_EQ(spaced.codeMode, 3);
    EXPECT_EQ(spaced.encoding, DumpEncoding::sjis);

    // Without the "--" the word --odd.d88 would be looked up as an option. The "--" itself is
    // dropped, and --lossy before it still counts.
    const ToolCommand ended = parseToolCommand({"convert", "--lossy", "--", "--odd.d88", "out.imd"});
    EXPECT_TRUE(ended.lossy);
    EXPECT_EQ(ended.operands, std::vector<std::string>({"--odd.d88", "out.imd"}));

    // Each part is read by itself: 0x10 is hexadecimal 16, while 026 is decimal 26 in spite of its
    // leading zero. Read as octal it would be 22, which is also a valid sector, so the dump would
    // quietly show the wrong one.
    const ToolCommand sector = parseToolCommand({"dump", "--sector=0x10/1/026", "x"});
    ASSERT_TRUE(sector.sector.has_value());
    EXPECT_EQ(sector.sector->cylinder, 16u);
    EXPECT_EQ(sector.sector->head, 1u);
    EXPECT_EQ(sector.sector->sector, 26u);

    EXPECT_EQ(parseToolCommand({"create", "--fill=0xe5", "x.d88"}).fill, 0xE5);
    EXPECT_EQ(parseToolCommand({"create", "x.d88"}).fill, 0x40);
    EXPECT_EQ(parseToolCommand({"dump", "x"}).codeMode, 1);
    EXPECT_EQ(parseToolCommand({"dump", "x"}).encoding, DumpEncoding::utf8);
}

TEST(ImageToolParsing, valuesAreTakenInAnyCaseAndTheirCommonSpellings) {
    // A row sets one option and expects the default for the other: a --code row wants utf8, an
    // --encoding row wants code mode 1. So it also shows that setting one leaves the other alone.
    struct Spelling {
        std::string option, value;
        std::uint16_t codeMode;
        DumpEncoding encoding;
    };
    const Spelling spellings[] = {
        {"--code", "EBCDIC", 0, DumpEncoding::utf8},  {"--code", "ebcdik", 0, DumpEncoding::utf8},
        {"--code", "N52JIS", 1, DumpEncoding::utf8},  {"--code", "SJIS", 2, DumpEncoding::utf8},
        {"--code", "Shift-JIS", 2, DumpEncoding::utf8}, {"--code", "cp932", 2, DumpEncoding::utf8},
        {"--code", "ｼﾌﾄJIS", 2, DumpEncoding::utf8},  {"--code", "JIS", 3, DumpEncoding::utf8},
        {"--code", "ＪＩＳ", 3, DumpEncoding::utf8},
        {"--encoding", "UTF-8", 1, DumpEncoding::utf8}, {"--encoding", "Utf8", 1, DumpEncoding::utf8},
        {"--encoding", "SHIFT_JIS", 1, DumpEncoding::sjis}, {"--encoding", "CP932", 1, DumpEncoding::sjis},
    };
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.option + "=" + s.value);
        const ToolCommand command = parseToolCommand({"dump", s.option + "=" + s.value, "x"});
        EXPECT_EQ(command.codeMode, s.codeMode);
        EXPECT_EQ(command.encoding, s.encoding);
    }
    EXPECT_EQ(parseToolCommand({"convert", "--format=D88", "a", "b"}).format, "d88");
    EXPECT_EQ(parseToolCommand({"convert", "--format=IMD", "a", "b"}).format, "imd");
    EXPECT_EQ(parseToolCommand({"convert", "--format=img", "a", "b"}).format, "raw");
    // Beginning like a known spelling is not enough: jis8 starts with jis, and utf is the start of
    // utf8, yet both throw.
    EXPECT_THROW(parseToolCommand({"dump", "--code=jis8", "x"}), ToolError);
    EXPECT_THROW(parseToolCommand({"dump", "--encoding=utf", "x"}), ToolError);
}

TEST(ImageToolParsing, shortHelpAndVersion) {
    EXPECT_EQ(tool({"-h"}).out, toolUsageText());
    // No image follows info here, yet the help comes out: -h wins over the complaint about missing
    // operands.
    EXPECT_EQ(tool({"info", "-h"}).out, toolUsageText());
    EXPECT_EQ(tool({"-V"}).out, tool({"--version"}).out);
    EXPECT_EQ(tool({"-V"}).status, 0);
    // After "--" they are operands like any other word.
    EXPECT_EQ(parseToolCommand({"info", "--", "-h"}).operands, std::vector<std::string>({"-h"}));
}

TEST(ImageToolParsing, helpIsMadeFromTheTables) {
    const ToolRun help = tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, toolUsageText());
    EXPECT_EQ(tool({"info", "--help"}).out, help.out);
    for (const VerbDescription& verb : verbTable) {
        // Searched for with a newline before and a space after, so it must start a line of the
        // help and end where the argument ends; a longer name with the same beginning does not
        // match.
        const std::string line = "  " + std::string(verb.name) + " " + std::string(verb.argument);
        EXPECT_NE(help.out.find("\n" + line + " "), std::string::npos) << line;
        EXPECT_NE(help.out.find(std::string(verb.help) + "\n"), std::string::npos) << verb.help;
    }
    for (const ToolOptionDescription& option : toolOptionTable) {
        // The tool's own options, which no verb takes, stand on the usage line.
        if (option.verbs.empty()) {
            EXPECT_NE(help.out.substr(0, help.out.find('\n')).find("--" + std::string(option.name)), std::string::npos)
                << option.name;
            continue;
        }
        std::string line = "  --" + std::string(option.name);
        if (!option.argument.empty()) line += "=" + std::string(option.argument);
        if (option.help.empty()) {
            // Told on the line of its verb, which alone takes it.
            const auto verb = std::find_if(verbTable.begin(), verbTable.end(), [&](const VerbDescription& v) {
                // Equality, not a search: an option without help text of its own must belong to
                // exactly one verb.
                return v.name == option.verbs;
            });
            // Stops the test before the next line would dereference the end iterator.
            ASSERT_NE(verb, verbTable.end()) << option.name;
            EXPECT_NE(verb->help.find("--" + std::string(option.name)), std::string::npos) << option.name;
            EXPECT_EQ(help.out.find("\n" + line + " "), std::string::npos) << line;
        } else {
            EXPECT_NE(help.out.find("\n" + line + " "), std::string::npos) << line;
            EXPECT_NE(help.out.find(std::string(option.help)), std::string::npos) << option.help;
        }
        // Every option a verb is said to take, it takes.
        for (const VerbDescription& verb : verbTable) {
            // option.verbs holds names with spaces between. The list and the name both get a space
            // on either side, so only whole names match, and the first and last in the list are
            // found like the rest.
            if (std::string(" " + std::string(option.verbs) + " ").find(" " + std::string(verb.name) + " ") ==
                std::string::npos)
                continue;
            std::vector<std::string> words = {std::string(verb.name), "--" + std::string(option.name)};
            // The value must be one the parser accepts, so each option that takes one needs its
            // branch here. A new option with an argument falls to the last else and fails there
            // until it has a sample value.
            if (option.name == "fill") words.push_back("0x40");
            else if (option.name == "format") words.push_back("raw");
            else if (option.name == "code") words.push_back("jis");
            else if (option.name == "encoding") words.push_back("sjis");
            else if (option.name == "sector") words.push_back("1/0/1");
            else if (option.name == "hex") words.push_back("C1C2");
            else if (option.name == "retries") words.push_back("3");
            else EXPECT_TRUE(option.argument.empty()) << option.name;
            // One operand more than the argument text has spaces: "IN OUT" has one space and gets
            // two operands, "IMAGE" has none and gets one.
            for (char c : verb.argument) if (c == ' ') words.push_back("operand");
            words.push_back("operand");
            EXPECT_NO_THROW(parseToolCommand(words)) << verb.name << " --" << option.name;
        }
    }
    const ToolRun version = tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.substr(0, 12), "n52fd-image ");
    EXPECT_NE(version.out.find("IMD (.imd)"), std::string::npos);
}

// The program as a user runs it: output, exit status, messages.
TEST(ImageToolProgram, runsAsTheLibrarySays) {
    TemporaryFolder folder;
    const ProcessResult help = runProcess({toolBinary, "--help"}, "");
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out, toolUsageText());

    const ProcessResult info = runProcess({toolBinary, "info", demoDisk}, "");
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_EQ(info.out, fixtureFile("imagetool/demo_info.txt"));

    const std::string imd = folder.file("demo.imd");
    EXPECT_EQ(runProcess({toolBinary, "convert", demoDisk, imd}, "").exitStatus, 0);
    // diff gives 0 and prints nothing when the disks match, 1 when they differ and 2 when the line
    // is refused; this test goes through all three. The IMD must match the D88 it was made from.
    const ProcessResult same = runProcess({toolBinary, "diff", demoDisk, imd}, "");
    EXPECT_EQ(same.exitStatus, 0);
    EXPECT_EQ(same.out, "");

    const std::string blank = folder.file("blank.d88");
    EXPECT_EQ(runProcess({toolBinary, "create", blank}, "").exitStatus, 0);
    const ProcessResult differ = runProcess({toolBinary, "diff", imd, blank}, "");
    EXPECT_EQ(differ.exitStatus, 1);
    // Reads from the first image to the second: cylinder 1 head 0 sector 2 has a deleted mark on
    // the converted demo disk and none on the blank one.
    EXPECT_NE(differ.out.find("  1    0   2  mark: deleted -> none\n"), std::string::npos) << differ.out;

    const ProcessResult bad = runProcess({toolBinary, "diff", imd}, "");
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.err,
              "n52fd-image: diff takes A B, given 1 operand; see n52fd-image --help\n");
    EXPECT_EQ(bad.out, "");

    const ProcessResult dump = runProcess({toolBinary, "dump", "--sector=1/0/1", imd}, "");
    EXPECT_EQ(dump.exitStatus, 0);
    EXPECT_EQ(dump.out, tool({"dump", "--sector=1/0/1", imd}).out);
}

}  // namespace

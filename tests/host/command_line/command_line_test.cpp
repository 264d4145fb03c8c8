/*
 * Checks what parseCommandLine makes of a list of words: which drive each image goes to, which
 * words are left as arguments, what is warned about and which input throws CommandLineError. The
 * image tests run on a fixture that puts real files and a folder into a temporary directory, so
 * that existing and missing names can be told apart. Words the parser leaves over are passed on to
 * applyCommandLine, which shows their effect on the viewer's state as well as the parser's own
 * result. The option tests need no files and call the parser directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/main_loop.h"
#include "screen/viewer_state.h"
#include "doubles/process_runner.h"
#include "doubles/scratch_files.h"
#include "host/command_line/command_line.h"

namespace {

// A folder with a few files that stand for images.
class CommandLineWords : public ::testing::Test {
protected:
    void SetUp() override {
        // Five names carry an image extension, one more than the four drives, so a test can fill
        // every drive and still have an image left over.
        for (const char* name : {"a.d88", "b.imd", "c.img", "d.d88", "e.d88", "noextension"})
            writeFileBytes(scratch.file(name), "x");
        // The folder's name has a dot, so it looks like an image name although it cannot be read
        // as a file. A failed ASSERT in SetUp keeps the test body from running on a half-built
        // folder.
        ASSERT_EQ(::mkdir(scratch.file("folder.d").c_str(), 0755), 0);
    }
    std::string file(const char* name) const { return scratch.file(name); }

    TemporaryFolder scratch;
};

// Gives the printer set-up that the leftover words lead to. Each call starts from a new
// ViewerState, so no case inherits the value of the one before.
std::uint16_t printerSetupOf(const CommandLine& line) {
    ViewerState state;
    applyCommandLine(state, line.arguments);
    return state.printerSetup;
}

}  // namespace

TEST_F(CommandLineWords, bareImagesFillTheDrivesNoOptionNames) {
    const CommandLine alone = parseCommandLine({file("a.d88")});
    EXPECT_EQ(alone.images[0], file("a.d88"));
    EXPECT_TRUE(alone.arguments.empty());
    EXPECT_TRUE(alone.warnings.empty());

    // A file with no extension is an image as well: the content tells the format.
    const CommandLine mixed =
        parseCommandLine({file("a.d88"), "--fd1=" + file("b.imd"), file("noextension"), "--fd3", file("c.img")});
    // The two options claim drives 1 and 3, so the bare words get what is left in order: a.d88
    // drive 0, noextension drive 2. The bare --fd3 takes c.img as its value, which therefore does
    // not count as a bare word.
    EXPECT_EQ(mixed.images[0], file("a.d88"));
    EXPECT_EQ(mixed.images[1], file("b.imd"));
    EXPECT_EQ(mixed.images[2], file("noextension"));
    EXPECT_EQ(mixed.images[3], file("c.img"));

    // --fd0 given after the bare word still takes drive 0.
    const CommandLine late = parseCommandLine({file("a.d88"), "--fd0=" + file("b.imd")});
    EXPECT_EQ(late.images[0], file("b.imd"));
    // The bare word came first but has to give way to drive 1. Bare words can thus be given drives
    // only once all the options are known.
    EXPECT_EQ(late.images[1], file("a.d88"));

    // After "--" a file is still an image.
    EXPECT_EQ(parseCommandLine({"--", file("a.d88")}).images[0], file("a.d88"));

    try {
        parseCommandLine({file("a.d88"), file("b.imd"), file("c.img"), file("d.d88"), file("e.d88")});
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test as well.
        ADD_FAILURE() << "five images were taken";
    } catch (const CommandLineError& error) {
        // The message names the image that found no drive, the fifth, and not the first one.
        EXPECT_EQ(std::string(error.what()), "'" + file("e.d88") + "': no drive left for it; four images at most");
    }
}

TEST_F(CommandLineWords, otherWordsKeepTheOneWordRuleAndThoseThatDoNothingAreNamed) {
    struct Case {
        std::vector<std::string> words;
        std::uint16_t printerSetup;
        std::vector<std::string> warnings;
    };
    const std::string missing = file("dsik.d88");
    const std::string folder = file("folder.d");
    // Only the first letter decides, in either case: "nothing-more" gives 1, while "-n" starts
    // with a dash and gives 0. In {"qzx", "n"} the unknown word uses up the single place, so the n
    // after it has no effect and both words are warned about.
    const Case cases[] = {
        {{"n"}, 1, {}},
        {{"N"}, 1, {}},
        {{"nothing-more"}, 1, {}},
        {{file("a.d88"), "n"}, 1, {}},
        // The first word that is not an image is the one looked at.
        {{"n", file("a.d88")}, 1, {}},
        {{"-n"}, 0, {"'-n' ignored: neither an image file nor n (the printer set-up codes)"}},
        {{"qzx"}, 0, {"'qzx' ignored: neither an image file nor n (the printer set-up codes)"}},
        {{"qzx", "n"}, 0,
         {"'qzx' ignored: neither an image file nor n (the printer set-up codes)",
          "'n' ignored: only the first word that is not an image counts"}},
        {{"n", "n"}, 1, {"'n' ignored: only the first word that is not an image counts"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        const CommandLine line = parseCommandLine(c.words);
        EXPECT_EQ(printerSetupOf(line), c.printerSetup);
        EXPECT_EQ(line.warnings, c.warnings);
    }
}

// A word with a dot or a slash was meant as an image: it takes the next
// drive whether or not a file has that name, so that opening it stops the
// start rather than a misspelt name going by in a warning.
TEST_F(CommandLineWords, aWordWithADotOrASlashIsAnImageEvenWhenNoFileHasItsName) {
    const std::string missing = file("dsik.d88");
    const std::string folder = file("folder.d");
    struct Case {
        std::vector<std::string> words;
        // Indexed by drive number; an empty string is a drive that was given nothing.
        std::array<std::string, 4> images;
    };
    // "n5200.d88" starts with n and exists nowhere, yet its dot makes it an image. The "n" after
    // it is then the first word that is not an image, so it draws no warning.
    const Case cases[] = {
        {{missing}, {missing, "", "", ""}},
        {{file("a.d88"), missing}, {file("a.d88"), missing, "", ""}},
        {{"n5200.d88", "n"}, {"n5200.d88", "", "", ""}},
        {{folder}, {folder, "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        const CommandLine line = parseCommandLine(c.words);
        EXPECT_EQ(line.images, c.images);
        // Even the missing file and the folder pass without a word here, because the parser leaves
        // that failure to the opening of the image.
        EXPECT_EQ(line.warnings, std::vector<std::string>{});
    }
}

TEST(CommandLineOptions, shortHelpAndVersionAndNoOtherShortOption) {
    EXPECT_TRUE(parseCommandLine({"-h"}).help);
    EXPECT_TRUE(parseCommandLine({"-V"}).version);
    // Case matters for the short options: neither -v nor -H is recognised, and both stay in the
    // arguments in the order given.
    const CommandLine other = parseCommandLine({"-v", "-H"});
    EXPECT_FALSE(other.help || other.version);
    EXPECT_EQ(other.arguments, std::vector<std::string>({"-v", "-H"}));
    // After "--" a word is a word.
    EXPECT_FALSE(parseCommandLine({"--", "-h"}).help);
}

TEST(CommandLineOptions, valuesAreTakenInAnyCaseAndTheirCommonSpellings) {
    for (const char* value : {"utf8", "UTF8", "utf-8", "UTF-8"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parseCommandLine({std::string("--console=") + value}).console, ConsoleMode::utf8);
        EXPECT_EQ(parseCommandLine({std::string("--printer-encoding=") + value}).printerEncoding,
                  PrintoutEncoding::utf8);
    }
    for (const char* value : {"sjis", "SJIS", "shift-jis", "Shift_JIS", "shiftjis", "cp932", "CP932", "MS932"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parseCommandLine({std::string("--console=") + value}).console, ConsoleMode::sjis);
        // The encoding is given as a separate word here and with an equals sign in the loop above,
        // so both ways of passing a value are covered.
        EXPECT_EQ(parseCommandLine({"--printer-encoding", value}).printerEncoding, PrintoutEncoding::sjis);
    }
    // An empty value is refused like an unknown one, and the trailing space in the last entry
    // shows that values are not trimmed.
    for (const char* value : {"utf", "utf-16", "jis", "", "sjis "}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(parseCommandLine({std::string("--console=") + value}), CommandLineError);
    }
}

TEST(CommandLineOptions, atGivesTheFirstAddress) {
    const CommandLine line = parseCommandLine({"--at=76/1/26"});
    // Stops the test here, since reading through an empty optional below would be undefined.
    ASSERT_TRUE(line.at.has_value());
    EXPECT_EQ(line.at->cylinder, 76);
    EXPECT_EQ(line.at->head, 1);
    EXPECT_EQ(line.at->sector, 26);
    const CommandLine first = parseCommandLine({"--at", "0/0/1"});
    ASSERT_TRUE(first.at.has_value());
    EXPECT_EQ(first.at->cylinder, 0);
    EXPECT_EQ(first.at->sector, 1);
    EXPECT_FALSE(parseCommandLine({}).at.has_value());
    // The first four are one step outside a limit: cylinder 77, head 2, sectors 0 and 27. The rest
    // have too few or too many parts, a letter, a minus sign, an empty part or nothing at all.
    for (const char* bad : {"77/0/1", "1/2/1", "1/0/0", "1/0/27", "1/0", "1/0/1/1", "a/0/1", "-1/0/1", "1//1", ""}) {
        SCOPED_TRACE(bad);
        try {
            parseCommandLine({std::string("--at=") + bad});
            ADD_FAILURE() << "taken";
        } catch (const CommandLineError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("--at takes CYLINDER/HEAD/SECTOR within 0-76/0-1/1-26, not '") + bad + "'");
        }
    }
}

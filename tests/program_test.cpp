/*
 * Runs the built program as a child process, feeds it keys as standard input, and judges it by
 * exit status, the two output streams and the files left behind. The fixture gives each test a
 * private copy of the demo disk and the bytes it started with, so a test can write freely and then
 * compare. Screen checks replay the captured output through VirtualScreen and read text back by
 * row, column and width. Expected positions therefore depend on the dump layout, and expected disk
 * bytes on the EBCDIK tables.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "demo_disk_layout.h"
#include "doubles/process_runner.h"
#include "doubles/scratch_files.h"
#include "doubles/sjis.h"
#include "doubles/virtual_screen.h"
#include "view/code_tables.h"

namespace {

const std::string program = N52FD_BINARY;
const std::string demoDisk = N52FD_DEMO_DISK;

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests edit this copy, so the shared demo disk stays as it is for the next test.
        image = scratch.file("disk.d88");
        writeFileBytes(image, readFileBytes<std::string>(demoDisk));
        original = readFileBytes<std::string>(image);
        // A fatal failure here keeps the test body from running, so no test works on a missing or
        // different demo disk.
        ASSERT_EQ(original.size(), 1086448u);
    }
    ProcessResult run(std::vector<std::string> arguments, const std::string& keys) {
        arguments.insert(arguments.begin(), program);
        return runProcess(arguments, keys, scratch.path());
    }
    // Runs with Shift_JIS output and the image in drive 0; the options in more come after these
    // two.
    ProcessResult runSjis(const std::string& keys, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"--console=sjis", "--fd0=" + image};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return run(arguments, keys);
    }

    TemporaryFolder scratch;
    std::string image;
    std::string original;
};

}  // namespace

TEST_F(Program, showsTheFirstSectorOfTheDemoDiskInSjisMode) {
    const ProcessResult result = runSjis("\r\r\r\r\x1b");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    VirtualScreen screen;
    screen.feed(result.out);
    EXPECT_TRUE(screen.unknownSequences().empty());
    EXPECT_EQ(result.out.substr(0, 4), "\x1b[2J");
    // Widths count screen columns: a full-width character takes two, a half-width katakana one and
    // its voicing mark another, which makes 32 here.
    EXPECT_EQ(screen.utf8At(1, 1, 32), " 【 ＺＥＶ N5200用FDﾀﾞﾝﾌﾟﾂｰﾙ 】 ");
    // The 79 columns are a whole dump row: 6 for the label, 48 for the hex pairs, 1 colon, 16 of
    // text and 8 blanks. The hex column shows converted bytes: 4E is N in JIS8.
    EXPECT_EQ(screen.utf8At(4, 1, 79),
              "0000: 4E 35 32 30 30 20 44 45-4D 4F 20 44 49 53 4B 20 :N5200 DEMO DISK         ");
    // Dump row r is on screen row 4 + r, so this is row 3, and the text starts at column 1 + 55 =
    // 56. Six kanji fill 12 columns and four blanks the rest.
    EXPECT_EQ(screen.utf8At(7, 56, 16), "日本語の漢字    ");
    EXPECT_EQ(screen.utf8At(23, 1, 75),
              " FDno:0  Cilinder:01   Head:0   Sector:01  Status:0000  Code:N52JIS  [カラ]");
    // Looking at a sector must leave no trace: the image is unchanged, and neither a backup nor a
    // print file appears.
    EXPECT_EQ(readFileBytes<std::string>(image), original);
    EXPECT_FALSE(fileExists(image + ".orig"));
    EXPECT_FALSE(fileExists(scratch.file("n52fd.prn")));
}

TEST_F(Program, walksOntoTheDeletedAndTheCrcSectors) {
    // The line feed steps from sector 01 to 02. No escape follows, so the input simply ends, and
    // that too must give status 0.
    const ProcessResult result = runSjis("\r\r\r\r\x0a");
    EXPECT_EQ(result.exitStatus, 0);
    VirtualScreen screen;
    screen.feed(result.out);
    // Column 40 of the status line is where the sector digits start; the four status digits start
    // at column 51.
    EXPECT_EQ(screen.utf8At(23, 40, 15), "02  Status:1000");
    const ProcessResult crc = runSjis("\r\r\r3\r");
    VirtualScreen crcScreen;
    crcScreen.feed(crc.out);
    EXPECT_EQ(crc.exitStatus, 0);
    EXPECT_EQ(crcScreen.utf8At(21, 11, 33), "DATA ﾌｨｰﾙﾄﾞ読み出しでCRCｴﾗｰ発生。");
    EXPECT_EQ(crcScreen.utf8At(23, 51, 4), "B000");
    // The sector's data is still shown although its CRC check failed.
    EXPECT_EQ(crcScreen.utf8At(4, 56, 16), "DATA CRC ERROR: ");
}

TEST_F(Program, endOfInputAtAnyPointWritesNothing) {
    // The input stops before the first answer, between the opening answers, inside an edit, after
    // leaving an edit without Y, and after Y with no edit made.
    for (const char* keys : {"", "\r\r", "\r\r\r\rM41", "\r\r\r\rM41\x1b", "\r\r\r\rYJ"}) {
        SCOPED_TRACE(keys);
        const ProcessResult result = runSjis(keys);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(readFileBytes<std::string>(image), original);
    }
}

TEST_F(Program, writesTheEditedSectorAndNothingElseAndKeepsTheOriginal) {
    const ProcessResult result = runSjis("\r\r\r\r" "M" "C1\r" "\x1b" "Y" "\x1b");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::string after = readFileBytes<std::string>(image);
    ASSERT_EQ(after.size(), original.size());
    // Cylinder 1, head 0, sector 1 is the sector that four empty answers open, as the status line
    // in the first test shows.
    const std::size_t at = d88SectorData(1, 0, 1);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i == at) {
            // The typed C1 is a JIS8 value and reaches the disk as its EBCDIK counterpart. The
            // cast keeps bytes from 0x80 up from comparing as negative numbers.
            EXPECT_EQ(static_cast<std::uint8_t>(after[i]), jis8ToEbcdik[0xC1]);
        } else if (after[i] != original[i]) {
            ADD_FAILURE() << "byte " << i << " changed";
            // One report is enough; a shifted image could otherwise fail at nearly every one of
            // its million bytes.
            break;
        }
    }
    EXPECT_EQ(readFileBytes<std::string>(image + ".orig"), original);
    // A second run that writes keeps the first original.
    runSjis("\r\r\r\r" "M" "C2\r" "\x1b" "Y" "\x1b");
    EXPECT_EQ(readFileBytes<std::string>(image + ".orig"), original);
    // Shows that the second run really wrote, without which the unchanged backup would prove
    // nothing.
    EXPECT_NE(readFileBytes<std::string>(image), after);
}

TEST_F(Program, noBackupKeepsNoOriginal) {
    runSjis("\r\r\r\r" "M" "C1\r" "\x1b" "Y" "\x1b", {"--no-backup"});
    // The image must have changed, or the absence of a backup would say nothing about the option.
    EXPECT_NE(readFileBytes<std::string>(image), original);
    EXPECT_FALSE(fileExists(image + ".orig"));
}

TEST_F(Program, aFatalErrorEndsWithStatusOne) {
    // Drive 1 holds no disk.
    const ProcessResult empty = runSjis("1\r\r\r\r" "k");
    EXPECT_EQ(empty.exitStatus, 1);
    VirtualScreen screen;
    screen.feed(empty.out);
    EXPECT_EQ(screen.utf8At(21, 11, 26), "FDの準備ができていません！");
    EXPECT_EQ(screen.utf8At(19, 11, 5), "FD :1");
    // A write-protected run: the write ends the run, the image stays.
    const ProcessResult locked = runSjis("\r\r\r\r" "M" "00\r" "\x1b" "Y" "k", {"--write-protect"});
    // The edit itself is accepted; it is the Y that fails and ends the run with status 1.
    EXPECT_EQ(locked.exitStatus, 1);
    VirtualScreen lockedScreen;
    lockedScreen.feed(locked.out);
    EXPECT_EQ(lockedScreen.utf8At(21, 11, 31), "Write Protecqrt信号がＯＮです。");
    EXPECT_TRUE(locked.err.ends_with(": write-protected by --write-protect; run without it to write\n")) << locked.err;
    EXPECT_EQ(readFileBytes<std::string>(image), original);
}

TEST_F(Program, printsToTheChosenDestination) {
    const std::string printout = scratch.file("out.prn");
    ProcessResult result = runSjis("\r\r\r\rPP\x1b", {"--printer=" + printout, "n"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::string printed = readFileBytes<std::string>(printout);
    // P pressed twice prints the same page twice, so the output must split into two equal halves,
    // each with its own opening sequence.
    ASSERT_EQ(printed.size() % 2, 0u);
    const std::string page = printed.substr(0, printed.size() / 2);
    EXPECT_EQ(printed, page + page);
    // The literal is split because f and 0 are hex digits and would otherwise be read as part of
    // the escape before them.
    EXPECT_EQ(page.substr(0, 10), std::string("\x1c" "fLA4.\x1b" "0\x1c\x0f", 10));
    // Half-width katakana print as @ in the text column: the ten bytes B6 to AC give ten, 20 gives
    // a blank, and C3 DE D3 give three more.
    EXPECT_NE(page.find(" 0001: B6 CC DE BC B7 B6 DE B2-BC AC 20 C3 DE D3 20 20   :@@@@@@@@@@ @@@  \n"),
              std::string::npos);

    const std::string piped = scratch.file("piped.prn");
    // A leading bar makes the rest a shell command that receives the printout. The file is read
    // right after the run, so the program must not end before the command has finished.
    result = runSjis("\r\r\r\rP\x1b", {"--printer=|cat > '" + piped + "'"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFileBytes<std::string>(piped).substr(0, 2), "\n\n");
    EXPECT_EQ(readFileBytes<std::string>(piped).back(), '\x0c');

    result = runSjis("\r\r\r\rP\x1b", {"--printer=|exit 3"});
    // The failing command's own exit status becomes that of the program.
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.err.find("printout"), std::string::npos) << result.err;
}

TEST_F(Program, startUpErrorsStopWithStatusTwoAndWriteNothing) {
    struct Case {
        std::vector<std::string> arguments;
        // Text the error output must contain; it also labels the case when a check fails.
        const char* mentions;
    };
    writeFileBytes(scratch.file("short.d88"), original.substr(0, 5000));
    writeFileBytes(scratch.file("junk.img"), std::string(1234, 'x'));
    const Case cases[] = {
        {{"--console=sjis"}, "no disk image"},
        {{"--console=sjis", "--fd0=" + scratch.file("missing.d88")}, "missing.d88"},
        {{"--console=sjis", "--fd0=" + scratch.file("short.d88")}, "short.d88"},
        {{"--console=sjis", "--fd0=" + scratch.file("junk.img")}, "junk.img"},
        {{"--console=sjis", "--fd0=" + image, "--frobnicate"}, "--frobnicate"},
        {{"--console=vt52", "--fd0=" + image}, "vt52"},
        {{"--console=sjis", "--fd0=" + image, "--printer=" + scratch.file("no/such/folder/x.prn")}, "x.prn"},
        {{"--fd0=" + image}, "terminal"},  // standard input is a pipe, not a terminal
        {{"--console=sjis", "--fd0=" + image, "--fd2", image}, "already in drive 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        const ProcessResult result = run(c.arguments, "\r\r\r\r\x1b");
        EXPECT_EQ(result.exitStatus, 2);
        // Empty output means the program stopped before drawing anything, although keys were
        // waiting.
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
        EXPECT_EQ(readFileBytes<std::string>(image), original);
        EXPECT_FALSE(fileExists(scratch.file("n52fd.prn")));
    }
    // A usage error is one line that says where to look, not the whole usage.
    const ProcessResult unknown = run({"--bogus"}, "");
    EXPECT_EQ(unknown.err, "n52fd: unknown option '--bogus'; see n52fd --help\n");
}

TEST_F(Program, aSecondInstanceOnTheSameImageIsRefused) {
    // The first instance waits in the command wait on a pipe that stays open.
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        dup2(keys[0], 0);
        close(keys[0]);
        // If the child kept this write end open, it would never see the end of its input after the
        // parent closes its own.
        close(keys[1]);
        const int screen = open((scratch.path() + "/first.screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(screen, 1);
        execl(program.c_str(), program.c_str(), "--console=sjis", ("--fd0=" + image).c_str(), nullptr);
        // Reached only if execl fails; _exit leaves without running the exit handlers copied from
        // the test process.
        _exit(127);
    }
    close(keys[0]);
    ASSERT_EQ(write(keys[1], "\r\r\r\r", 4), 4);
    // The first screen reaches its output only at the first key wait, after the image was locked.
    const auto firstScreenEmpty = [&] {
        return !fileExists(scratch.file("first.screen")) || readFileBytes<std::string>(scratch.file("first.screen")).empty();
    };
    // Waits at most 500 times 10 ms, about five seconds, and the check after the loop fails if the
    // screen is still empty.
    for (int attempt = 0; attempt < 500 && firstScreenEmpty(); ++attempt) {
        usleep(10000);
    }
    ASSERT_FALSE(readFileBytes<std::string>(scratch.file("first.screen")).empty());
    const ProcessResult second = runSjis("\x1b");
    EXPECT_EQ(second.exitStatus, 2);
    EXPECT_NE(second.err.find("in use"), std::string::npos) << second.err;
    // The first one still works: it writes and ends normally.
    const std::string edit = "M" "C1\r" "\x1b" "Y" "\x1b";
    ASSERT_EQ(write(keys[1], edit.data(), edit.size()), static_cast<ssize_t>(edit.size()));
    close(keys[1]);
    int status = 0;
    // The image may be read only once the first instance has ended, since its write happens at
    // some point after the keys are sent.
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(readFileBytes<std::string>(image), original);
}

TEST(ProgramOptions, helpAndVersion) {
    const ProcessResult help = runProcess({N52FD_BINARY, "--help"}, "");
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--fd0=IMAGE"), std::string::npos);
    EXPECT_NE(help.out.find("--console=utf8|sjis"), std::string::npos);
    const ProcessResult version = runProcess({N52FD_BINARY, "--version"}, "");
    EXPECT_EQ(version.exitStatus, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(version.out.rfind("n52fd ", 0), 0u);
}

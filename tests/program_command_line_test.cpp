// The viewer's command line as a user types it: images named bare, the
// words that do nothing named before the screen opens, the first address,
// and the one-line messages.

#include <gtest/gtest.h>

#include "doubles/process_runner.h"
#include "doubles/scratch_files.h"
#include "doubles/virtual_screen.h"

namespace {

// Runs the viewer as a process of its own on a private copy of the demo disk. The scratch folder
// is also where the program starts, so the tests can name images relative to it.
class ProgramCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        image = scratch.file("disk.d88");
        writeFileBytes(image, readFileBytes<std::string>(N52FD_DEMO_DISK));
    }
    // Puts the program and the console option ahead of the test's words. A test of --console
    // itself calls runProcess directly, so that the option is given only once.
    ProcessResult run(std::vector<std::string> arguments, const std::string& keys) {
        arguments.insert(arguments.begin(), {N52FD_BINARY, "--console=sjis"});
        return runProcess(arguments, keys, scratch.path());
    }
    // Replays the whole output on a virtual screen and reads row 23 as it stands at the end, so
    // earlier states of the row are not seen.
    static std::string statusRow(const ProcessResult& result) {
        VirtualScreen screen;
        screen.feed(result.out);
        return screen.utf8At(23, 1, 75);
    }

    TemporaryFolder scratch;
    std::string image;
};

}  // namespace

TEST_F(ProgramCommandLine, aBareImageGoesIntoDriveZero) {
    // Relative to where the program starts, as a user types it.
    const ProcessResult result = run({"disk.d88"}, "\r\r\r\r\x1b");
    // The four Enters take the drive, cylinder, head and sector as offered, 0 and 1/0/1, and
    // Escape leaves.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(statusRow(result), " FDno:0  Cilinder:01   Head:0   Sector:01  Status:0000  Code:N52JIS  [カラ]");
    VirtualScreen screen;
    screen.feed(result.out);
    // The bytes are the text N5200 and a space, so the sector itself was read and not just its
    // address shown.
    EXPECT_EQ(screen.utf8At(4, 1, 23), "0000: 4E 35 32 30 30 20");

    // The second bare image is drive 1: its sector reads there.
    writeFileBytes(scratch.file("copy.d88"), readFileBytes<std::string>(image));
    // The leading 1 goes into the drive entry. The copy has the same bytes, so the status row
    // differs only in the drive number.
    const ProcessResult two = run({"disk.d88", "copy.d88"}, "1\r\r\r\r\x1b");
    EXPECT_EQ(two.exitStatus, 0) << two.err;
    EXPECT_EQ(statusRow(two), " FDno:1  Cilinder:01   Head:0   Sector:01  Status:0000  Code:N52JIS  [カラ]");
}

TEST_F(ProgramCommandLine, wordsThatDoNothingAreNamedFirst) {
    // The words are taken in order: qzx uses up the one place for a word that is not an image, so
    // -n is turned down for coming second. Both are warnings, and the run still ends with 0.
    const ProcessResult result = run({"disk.d88", "qzx", "-n"}, "\r\r\r\r\x1b");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err,
              "n52fd: warning: 'qzx' ignored: neither an image file nor n (the printer set-up codes)\n"
              "n52fd: warning: '-n' ignored: only the first word that is not an image counts\n");

    // A word with control characters in it is named with them escaped.
    const ProcessResult escaped = run({"disk.d88", "\x1b[31mred", "two\nlines"}, "\r\r\r\r\x1b");
    EXPECT_EQ(escaped.exitStatus, 0) << escaped.err;
    EXPECT_EQ(escaped.err,
              "n52fd: warning: '\\x1b[31mred' ignored: neither an image file nor n (the printer set-up codes)\n"
              "n52fd: warning: 'two\\nlines' ignored: only the first word that is not an image counts\n");
}

// A misspelt image name stops the start before the screen can cover it,
// as a missing --fd0 image does; in drive 1 as in drive 0.
TEST_F(ProgramCommandLine, aMisspeltImageNameStopsTheStart) {
    // Both orders are tried because the good image must not hide the bad one, whichever drive it
    // falls to. Unlike qzx above, the misspelt name is an error.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"disk.d88", "dsik.d88"}, std::vector<std::string>{"dsik.d88", "disk.d88"},
          std::vector<std::string>{"--fd0=dsik.d88"}}) {
        SCOPED_TRACE(words.front());
        const ProcessResult result = run(words, "\r\r\r\r\x1b");
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "") << "the screen opened";
        EXPECT_EQ(result.err, "n52fd: dsik.d88: cannot open: No such file or directory\n");
    }
}

TEST_F(ProgramCommandLine, atFillsTheFirstAddressEntry) {
    // The leading zero of 05 is accepted, and the row shows the entries taken from --at.
    const ProcessResult result = run({"--at=2/1/05", "disk.d88"}, "\r\r\r\r\x1b");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(statusRow(result), " FDno:0  Cilinder:02   Head:1   Sector:05  Status:0000  Code:N52JIS  [カラ]");
    // The first status line, before anything is read, already shows it.
    const ProcessResult left = run({"--at=76/0/26", "disk.d88"}, "\x1b");
    EXPECT_EQ(left.exitStatus, 0) << left.err;
    EXPECT_EQ(statusRow(left), " FDno:0  Cilinder:76   Head:0   Sector:26  Status:0000  Code:N52JIS  [カラ]");

    const ProcessResult bad = run({"--at=77/0/1", "disk.d88"}, "");
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.err,
              "n52fd: --at takes CYLINDER/HEAD/SECTOR within 0-76/0-1/1-26, not '77/0/1'; see n52fd --help\n");
}

TEST_F(ProgramCommandLine, shortOptionsAndForgivingValues) {
    const ProcessResult help = runProcess({N52FD_BINARY, "-h"}, "");
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out, runProcess({N52FD_BINARY, "--help"}, "").out);
    const ProcessResult version = runProcess({N52FD_BINARY, "-V"}, "");
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, runProcess({N52FD_BINARY, "--version"}, "").out);

    // Case and the hyphen are forgiven, so Shift-JIS counts as sjis. The screen opens, as the
    // erase sequence at the start of the output shows.
    const ProcessResult upper = runProcess({N52FD_BINARY, "--console=Shift-JIS", "disk.d88"}, "\x1b", scratch.path());
    EXPECT_EQ(upper.exitStatus, 0) << upper.err;
    EXPECT_EQ(upper.out.substr(0, 4), "\x1b[2J");

    const ProcessResult bad = runProcess({N52FD_BINARY, "--console=vt52", "disk.d88"}, "", scratch.path());
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.err, "n52fd: --console takes utf8 or sjis, not 'vt52'; see n52fd --help\n");
}

TEST_F(ProgramCommandLine, aFailedPrintoutNamesItsDestinationOnce) {
    // The printer is a pipe to the false command, which ends with status 1. The viewer reports
    // that status in its message and itself ends with 3.
    const ProcessResult result = run({"--printer=|false", "disk.d88"}, "\r\r\r\rP\x1b");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.err, "n52fd: a printout did not reach |false: exit status 1\n");
}

TEST_F(ProgramCommandLine, aFatalDiskErrorIsExplainedAfterTheScreen) {
    // Drive 1 holds no disk.
    const ProcessResult result = run({"disk.d88"}, "1\r\r\r\rk");
    // A disk error during the run ends with 1, where a refusal at the start ends with 2.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "n52fd: disk error 6000 on drive 1 at C/H/R 1/0/1: FDの準備ができていません！\n");
}

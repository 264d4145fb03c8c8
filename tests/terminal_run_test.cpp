/*
 * Runs the n52fd binary inside tmux, sends it keys, signals and resizes, and compares screen rows,
 * exit status, terminal mode and the disk image with what is expected. The fixture's start()
 * launches a shell script that records its results in files in the scratch folder, and finished()
 * waits for the script's last line before those files are read. The tests therefore call
 * finished() before expectShellScreen() and expectTerminalRestored(). The job control test works
 * without the fixture, because it needs an interactive shell at whose prompt it can type.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "demo_disk_layout.h"
#include "doubles/needed_tool.h"
#include "doubles/process_runner.h"
#include "doubles/scratch_files.h"
#include "doubles/tmux_session.h"
#include "view/code_tables.h"

namespace {

// n52fd in a real terminal on a scratch copy of the demo disk. The shell
// around it notes the terminal mode before and after and the exit status.
class TerminalRun : public ::testing::Test {
protected:
    // Modify mode writes to the image, so each test works on its own copy and the demo disk stays
    // as the reference for later comparison.
    void SetUp() override {
        NEEDS_TOOL(tmuxMissing());
        image = scratch.file("disk.d88");
        writeFileBytes(image, readFileBytes<std::string>(N52FD_DEMO_DISK));
    }
    // Builds a script whose order matters. The terminal mode is saved before the program starts.
    // The status is stored first afterwards, since another command would replace $?. DONE comes
    // after both result files, so seeing it means they are complete. The final sleep keeps the
    // session open, so its screen can still be captured. In the inner shell $0 is the binary and
    // $@ its options, and exec keeps the pid just noted.
    void start(const std::string& options = "", int height = 25) {
        // The inner shell notes its pid, which n52fd then takes over.
        const std::string run = "sh -c " + shellQuote("echo $$ > n52fd.pid; exec \"$0\" \"$@\"") + " " +
                                shellQuote(N52FD_BINARY) + " --fd0=disk.d88 " + options;
        // A line of the shell's own first, to be found again at the end.
        // Ctrl-C reaches the shell too: a trap, not an ignore, lets it go on.
        const std::string script = "trap : INT; cd " + shellQuote(scratch.path()) + " && echo " + shellLine +
                                   " && stty -g > before && " + run +
                                   "; echo $? > status; stty -g > after; echo DONE; sleep 600";
        session = std::make_unique<TmuxSession>("sh -c " + shellQuote(script), 80, height);
        // Returns once the parameter row is drawn, so that keys sent by the test meet a program
        // that has already taken over the terminal.
        ASSERT_TRUE(session->waitForRow(23, "FDno:0")) << dump();
    }
    // The shell's screen is back: its line on row 1, nothing of the frame.
    void expectShellScreen() {
        // tmux gives 1 here while the alternate screen is in use and 0 on the normal one.
        EXPECT_EQ(session->display("#{alternate_on}"), "0");
        const std::vector<std::string> rows = session->capture();
        // Guards rows[0] below. The vector counts from 0 while row() counts from 1, so rows[0] is
        // screen row 1.
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], shellLine) << dump();
        for (const std::string& row : rows) {
            EXPECT_EQ(row.find("FDno:"), std::string::npos) << dump();
            EXPECT_EQ(row.find("SPACE:"), std::string::npos) << dump();
        }
    }

    // Goes into the script unquoted, so it has to stay a single word without characters special to
    // the shell. It must not contain DONE either, or finished() would return too early.
    static constexpr const char* shellLine = "the-shell-was-here";
    // Waits for the program to end and gives its exit status.
    int finished() {
        // Only after DONE is the status file sure to be written. stoi stops at the newline that
        // echo adds, so "0\n" gives 0. An empty file gives -1, which matches none of the statuses
        // the tests expect and avoids the exception stoi throws on empty text.
        EXPECT_TRUE(session->waitFor("DONE")) << dump();
        const std::string status = readFileBytes<std::string>(scratch.file("status"));
        return status.empty() ? -1 : std::stoi(status);
    }
    void expectTerminalRestored() {
        const std::string before = readFileBytes<std::string>(scratch.file("before"));
        // Without this check two empty files would compare equal and pass for a restored terminal.
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(readFileBytes<std::string>(scratch.file("after")), before);
    }
    // Failure text showing the screen as it is at that moment, with a bar marking where column 1
    // begins. It gives an empty string when no session exists yet.
    std::string dump() const {
        std::string out;
        if (session) {
            for (const std::string& line : session->capture()) out += "|" + line + "\n";
        }
        return out;
    }

    TemporaryFolder scratch;
    std::string image;
    // Declared after scratch, so it is destroyed first and the session ends before its folder
    // goes. Tests that call start() in a loop reset it themselves, because assigning a new session
    // would construct that one before destroying the old.
    std::unique_ptr<TmuxSession> session;
};

}  // namespace

TEST_F(TerminalRun, keepsEveryColumnOnAUtf8Terminal) {
    start();
    // Four Enters accept the offered drive, cylinder, head and sector: 0, 1, 0 and 1.
    session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->waitForRow(4, "0000: 4E 35")) << dump();
    // Arrows are drawn one column wide here; each is followed by a blank so
    // the rest of the row keeps its PC-98 columns and the bar ends at column 80.
    EXPECT_EQ(session->row(24), " ↑ ↓ :ｾｸﾀ ← → ｼﾘﾝﾀﾞ 0/1:ﾍｯﾄﾞ X:ｺｰﾄﾞ変 P:印刷 M:修正 Y:記憶 J:複写  SPACE:ﾊﾟﾗﾒﾀ") << dump();
    EXPECT_EQ(session->row(1), " 【 ＺＥＶ N5200用FDﾀﾞﾝﾌﾟﾂｰﾙ 】 disk.d88 D88                    ESC:終了") << dump();
    // The label counts rows, so 0003 covers bytes 48 to 63. The hex column shows the N5200 codes:
    // 87 7C is JIS 46 7C, as 87 - 41 = 46, and becomes Shift_JIS 93 FA, the first kanji. A pair
    // fills two bytes and two columns, which keeps the text aligned with the hex.
    EXPECT_EQ(session->row(7),
              "0003: 87 7C 8C 5C 77 6C 63 4E-73 41 7A 7A 20 20 20 20 :日本語の漢字") << dump();
    EXPECT_EQ(session->row(23), " FDno:0  Cilinder:01   Head:0   Sector:01  Status:0000  Code:N52JIS  [カラ]");
    EXPECT_FALSE(session->cursor().visible);
    session->sendKeys({"Escape"});
    EXPECT_EQ(finished(), 0);
    expectTerminalRestored();
    EXPECT_TRUE(session->cursor().visible);
}

TEST_F(TerminalRun, arrowKeysStepAndAnAddressCanBeTyped) {
    start();
    session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->waitForRow(23, "Sector:01  Status:0000")) << dump();
    session->sendKeys({"Down"});
    EXPECT_TRUE(session->waitForRow(23, "Cilinder:01   Head:0   Sector:02  Status:1000")) << dump();
    session->sendKeys({"Right", "Right"});
    EXPECT_TRUE(session->waitForRow(23, "Cilinder:03   Head:0   Sector:02")) << dump();
    session->sendKeys({"Left"});
    EXPECT_TRUE(session->waitForRow(23, "Cilinder:02   Head:0   Sector:02")) << dump();
    // The first Up goes from sector 02 to 01. The second passes the start of the track and lands
    // on sector 26 of the cylinder before, 01.
    session->sendKeys({"Up", "Up"});
    EXPECT_TRUE(session->waitForRow(23, "Cilinder:01   Head:0   Sector:26")) << dump();
    // Insert does nothing, F1 and Home are dropped whole, neither ends the program.
    session->sendKeys({"IC", "F1", "Home"});
    // SPACE opens the entry at Cilinder; Delete edits like BS.
    session->sendKeys({"Space", "4", "7", "DC", "5", "Enter", "1", "Enter", "1", "BSpace", "9", "Enter"});
    // 4, 7, Delete, 5: the first digit replaced the value, Delete took the 7 back.
    EXPECT_TRUE(session->waitForRow(23, "Cilinder:45   Head:1   Sector:09")) << dump();
    EXPECT_FALSE(session->cursor().visible);
    session->sendKeys({"Escape"});
    EXPECT_EQ(finished(), 0);
    expectTerminalRestored();
}

TEST_F(TerminalRun, modifyModeWritesTheTypedBytesToTheImage) {
    start();
    session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->waitForRow(4, "0000: 4E 35")) << dump();
    session->sendKeys({"M"}, true);
    ASSERT_TRUE(session->waitForRow(24, "修正モード")) << dump();
    // Each pair of digits is one byte in JIS8, so 41 and 42 replace 4E and 35 at the start of the
    // sector while 32 30 stay.
    session->sendKeys({"4", "1", "Enter", "4", "2", "Enter"}, false);
    session->sendKeys({"Escape"});
    // Leaving modify mode raises a question first, and Y is sent only once it is on the screen.
    ASSERT_TRUE(session->waitForRow(22, "Ｎ:書き込まない")) << dump();
    session->sendKeys({"Y"}, true);
    ASSERT_TRUE(session->waitForRow(24, "SPACE:")) << dump();
    EXPECT_TRUE(session->waitForRow(4, "0000: 41 42 32 30")) << dump();
    session->sendKeys({"Escape"});
    EXPECT_EQ(finished(), 0);
    const std::string after = readFileBytes<std::string>(image);
    const std::size_t at = d88SectorData(1, 0, 1);
    // Covers both bytes read below, at and at + 1.
    ASSERT_GT(after.size(), at + 2);
    // The screen shows JIS8 but the image holds EBCDIK, so the typed code is converted before
    // comparing. The cast matters because plain char may be signed, and a byte from 0x80 up would
    // then compare as negative.
    EXPECT_EQ(static_cast<std::uint8_t>(after[at]), jis8ToEbcdik[0x41]);
    EXPECT_EQ(static_cast<std::uint8_t>(after[at + 1]), jis8ToEbcdik[0x42]);
    expectTerminalRestored();
}

TEST_F(TerminalRun, aFatalErrorGivesTheTerminalBackAfterItsKey) {
    start();
    // The 2 replaces the offered drive 0. Only fd0 was given an image, so reading drive 2 ends in
    // the fatal error.
    session->sendKeys({"2", "Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->waitForRow(20, "何かキーを押してください")) << dump();
    EXPECT_TRUE(session->cursor().visible);
    session->sendKeys({"x"}, true);
    EXPECT_EQ(finished(), 1);
    expectTerminalRestored();
}

TEST_F(TerminalRun, signalsThatEndTheProgramGiveTheTerminalBack) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Files left from the first signal could otherwise satisfy the checks of the second.
        for (const char* name : {"status", "after", "n52fd.pid"}) std::remove(scratch.file(name).c_str());
        start();
        session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
        ASSERT_TRUE(session->waitForRow(4, "0000:")) << dump();
        const std::string pid = readFileBytes<std::string>(scratch.file("n52fd.pid"));
        ASSERT_FALSE(pid.empty());
        // The signal goes to the program alone. The shell around it lives on to record the status
        // and the terminal mode.
        kill(std::stoi(pid), signal);
        EXPECT_NE(finished(), 0);
        expectTerminalRestored();
        session.reset();
    }
}

TEST_F(TerminalRun, theShellsScreenComesBackAtEverySize) {
    // 24 is the smallest height the program accepts, where its help row is also the terminal's
    // last row.
    for (const int height : {24, 25, 40}) {
        SCOPED_TRACE(height);
        for (const char* name : {"status", "after"}) std::remove(scratch.file(name).c_str());
        start("", height);
        EXPECT_EQ(session->display("#{alternate_on}"), "1");
        session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
        ASSERT_TRUE(session->waitForRow(4, "0000: 4E 35")) << dump();
        session->sendKeys({"Escape"});
        EXPECT_EQ(finished(), 0);
        expectShellScreen();
        // The prompt's line follows the shell's own, not the help row.
        EXPECT_EQ(session->row(2), "DONE") << dump();
        expectTerminalRestored();
        session.reset();
    }
}

TEST_F(TerminalRun, aFatalErrorIsExplainedOnTheShellsScreen) {
    start();
    session->sendKeys({"1", "Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->waitForRow(20, "何かキーを押してください")) << dump();
    session->sendKeys({"x"}, true);
    EXPECT_EQ(finished(), 1);
    expectShellScreen();
    // The explanation sits between the shell's own line and DONE, so it was printed after the
    // alternate screen was left. 1/0/1 are the accepted defaults for cylinder, head and sector.
    EXPECT_EQ(session->row(2), "n52fd: disk error 6000 on drive 1 at C/H/R 1/0/1: FDの準備ができていません！") << dump();
    expectTerminalRestored();
}

TEST_F(TerminalRun, aResizeRedrawsAndKeysTypedWhileTooSmallWait) {
    start();
    session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->waitForRow(4, "0000: 4E 35")) << dump();
    // Too small: one centred line asking for room, and nothing else.
    session->resize(60, 20);
    ASSERT_TRUE(session->waitForRow(10, "n52fd: please make the terminal at least 80x24")) << dump();
    // The message is 46 characters long, so centring it in 60 columns leaves (60 - 46) / 2 = 7
    // blanks before it.
    EXPECT_EQ(session->row(10), "       n52fd: please make the terminal at least 80x24") << dump();
    session->sendKeys({"Down"});
    // Nothing should change on the screen, so there is no text to wait for. The pause gives a
    // wrong redraw time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int row = 1; row <= 20; ++row) {
        if (row == 10) continue;
        EXPECT_EQ(session->row(row), "") << dump();
    }
    // Big enough again: the whole screen, then the key that waited.
    session->resize(80, 25);
    ASSERT_TRUE(session->waitForRow(23, "Cilinder:01   Head:0   Sector:02  Status:1000")) << dump();
    EXPECT_EQ(session->row(1), " 【 ＺＥＶ N5200用FDﾀﾞﾝﾌﾟﾂｰﾙ 】 disk.d88 D88                    ESC:終了") << dump();
    EXPECT_EQ(session->row(2), "       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F  0123456789ABCDEF") << dump();
    EXPECT_EQ(session->row(24), " ↑ ↓ :ｾｸﾀ ← → ｼﾘﾝﾀﾞ 0/1:ﾍｯﾄﾞ X:ｺｰﾄﾞ変 P:印刷 M:修正 Y:記憶 J:複写  SPACE:ﾊﾟﾗﾒﾀ") << dump();
    EXPECT_FALSE(session->cursor().visible);

    // Shrinking a little and growing again leaves no row blank.
    session->resize(80, 24);
    session->resize(100, 30);
    ASSERT_TRUE(session->waitForRow(24, "SPACE:ﾊﾟﾗﾒﾀ")) << dump();
    ASSERT_TRUE(session->waitForRow(1, "ESC:終了")) << dump();
    ASSERT_TRUE(session->waitForRow(23, "Sector:02")) << dump();
    session->sendKeys({"Escape"});
    EXPECT_EQ(finished(), 0);
    expectTerminalRestored();
}

TEST_F(TerminalRun, escapeAndYInOneWriteWriteTheSector) {
    start();
    session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->waitForRow(4, "0000: 4E 35")) << dump();
    session->sendKeys({"M"}, true);
    ASSERT_TRUE(session->waitForRow(24, "修正モード")) << dump();
    session->sendKeys({"4", "1", "Enter"});
    // ESC ends modify mode and Y answers the question, both bytes in one write.
    session->sendHex("1b 59");
    // Only the first byte was typed, so 35 stays. ESC followed by another byte could also be read
    // as one escape sequence, in which case the question would go unanswered.
    EXPECT_TRUE(session->waitForRow(4, "0000: 41 35 32 30")) << dump();
    session->sendKeys({"Escape"});
    EXPECT_EQ(finished(), 0);
    const std::string after = readFileBytes<std::string>(image);
    const std::size_t at = d88SectorData(1, 0, 1);
    ASSERT_GT(after.size(), at);
    EXPECT_EQ(static_cast<std::uint8_t>(after[at]), jis8ToEbcdik[0x41]);
    expectTerminalRestored();
}

TEST_F(TerminalRun, ctrlCEndsTheRunWithNothingWrittenThatWasNotConfirmed) {
    start();
    session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->waitForRow(4, "0000: 4E 35")) << dump();
    session->sendKeys({"M"}, true);
    ASSERT_TRUE(session->waitForRow(24, "修正モード")) << dump();
    session->sendKeys({"4", "1", "Enter", "C-c"});
    // 130 is the shell's convention for an end by Ctrl-C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(finished(), 130);
    EXPECT_EQ(readFileBytes<std::string>(image), readFileBytes<std::string>(N52FD_DEMO_DISK));
    expectShellScreen();
    expectTerminalRestored();
}

// Ctrl-Z and fg under a shell with job control, as a user runs it.
TEST(TerminalJob, ctrlZGivesTheTerminalBackAndFgTakesItAgain) {
    NEEDS_TOOL(tmuxMissing());
    TemporaryFolder scratch;
    writeFileBytes(scratch.file("disk.d88"), readFileBytes<std::string>(N52FD_DEMO_DISK));
    // The emptied environment and skipped startup files give a known prompt whatever the user's
    // own settings are. TERM has to be named because env -i clears it too.
    TmuxSession session("env -i PATH=/usr/bin:/bin TERM=tmux-256color PS1='$ ' bash --norc --noprofile -i");
    auto dump = [&] {
        std::string out;
        for (const std::string& line : session.capture()) out += "|" + line + "\n";
        return out;
    };
    ASSERT_TRUE(session.waitFor("$")) << dump();
    // With the flag set the string is typed as text. Enter is a key name and so is sent in a call
    // of its own without it.
    session.sendKeys({"cd " + shellQuote(scratch.path()) + "; stty -g > before"}, true);
    session.sendKeys({"Enter"});
    session.sendKeys({shellQuote(N52FD_BINARY) + " disk.d88"}, true);
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForRow(23, "FDno:0")) << dump();
    session.sendKeys({"Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session.waitForRow(4, "0000: 4E 35")) << dump();

    // Ctrl-Z: the shell's screen and its terminal mode, the job stopped.
    session.sendKeys({"C-z"});
    ASSERT_TRUE(session.waitFor("Stopped")) << dump();
    EXPECT_EQ(session.display("#{alternate_on}"), "0");
    EXPECT_TRUE(session.cursor().visible);
    session.sendKeys({"stty -g > during"}, true);
    session.sendKeys({"Enter"});

    // fg: the screen drawn again whole, keys read raw again.
    session.sendKeys({"fg"}, true);
    session.sendKeys({"Enter"});
    // No key was sent since fg, so position and status must come from the state kept while the job
    // was stopped.
    ASSERT_TRUE(session.waitForRow(23, "Cilinder:01   Head:0   Sector:01  Status:0000")) << dump();
    EXPECT_TRUE(session.waitForRow(4, "0000: 4E 35")) << dump();
    EXPECT_TRUE(session.waitForRow(24, "SPACE:ﾊﾟﾗﾒﾀ")) << dump();
    EXPECT_EQ(session.display("#{alternate_on}"), "1");
    session.sendKeys({"Down"});
    EXPECT_TRUE(session.waitForRow(23, "Sector:02  Status:1000")) << dump();
    session.sendKeys({"Escape"});
    ASSERT_TRUE(session.waitFor("$")) << dump();
    // $? is read first, while it still holds the status of the job that fg brought back.
    session.sendKeys({"echo $? > status; stty -g > after"}, true);
    session.sendKeys({"Enter"});
    // Waits up to 250 times 20 ms, or 5 seconds. The redirection creates the file before stty
    // writes to it, so its existence alone is not enough.
    for (int attempt = 0; attempt < 250 && (!fileExists(scratch.file("after")) || readFileBytes<std::string>(scratch.file("after")).empty()); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const std::string before = readFileBytes<std::string>(scratch.file("before"));
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(readFileBytes<std::string>(scratch.file("during")), before);
    EXPECT_EQ(readFileBytes<std::string>(scratch.file("after")), before);
    EXPECT_EQ(readFileBytes<std::string>(scratch.file("status")), "0\n");
}

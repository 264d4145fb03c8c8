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
    void SetUp() override {
        NEEDS_TOOL(tmuxMissing());
        image = scratch.file("disk.d88");
        writeFileBytes(image, readFileBytes<std::string>(N52FD_DEMO_DISK));
    }
    void start(const std::string& options = "") {
        // The inner shell notes its pid, which n52fd then takes over.
        const std::string run = "sh -c " + shellQuote("echo $$ > n52fd.pid; exec \"$0\" \"$@\"") + " " +
                                shellQuote(N52FD_BINARY) + " --fd0=disk.d88 " + options;
        const std::string script = "cd " + shellQuote(scratch.path()) + " && stty -g > before && " + run +
                                   "; echo $? > status; stty -g > after; echo DONE; sleep 600";
        session = std::make_unique<TmuxSession>("sh -c " + shellQuote(script));
        ASSERT_TRUE(session->waitForRow(23, "FDno:0")) << dump();
    }
    // Waits for the program to end and gives its exit status.
    int finished() {
        EXPECT_TRUE(session->waitFor("DONE")) << dump();
        const std::string status = readFileBytes<std::string>(scratch.file("status"));
        return status.empty() ? -1 : std::stoi(status);
    }
    void expectTerminalRestored() {
        const std::string before = readFileBytes<std::string>(scratch.file("before"));
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(readFileBytes<std::string>(scratch.file("after")), before);
    }
    std::string dump() const {
        std::string out;
        if (session) {
            for (const std::string& line : session->capture()) out += "|" + line + "\n";
        }
        return out;
    }

    TemporaryFolder scratch;
    std::string image;
    std::unique_ptr<TmuxSession> session;
};

}  // namespace

TEST_F(TerminalRun, keepsEveryColumnOnAUtf8Terminal) {
    start();
    session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->waitForRow(4, "0000: 4E 35")) << dump();
    // Arrows are drawn one column wide here; each is followed by a blank so
    // the rest of the row keeps its PC-98 columns and the bar ends at column 80.
    EXPECT_EQ(session->row(24), " ↑ ↓ :ｾｸﾀ ← → ｼﾘﾝﾀﾞ 0/1:ﾍｯﾄﾞ X:ｺｰﾄﾞ変 P:印刷 M:修正 Y:記憶 J:複写  SPACE:ﾊﾟﾗﾒﾀ") << dump();
    EXPECT_EQ(session->row(1), " 【 ＺＥＶ N5200用FDﾀﾞﾝﾌﾟﾂｰﾙ 】 n52fd: disk images on Linux     ESC:終了") << dump();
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
    session->sendKeys({"4", "1", "Enter", "4", "2", "Enter"}, false);
    session->sendKeys({"Escape"});
    ASSERT_TRUE(session->waitForRow(22, "Ｎ:書き込まない")) << dump();
    session->sendKeys({"Y"}, true);
    ASSERT_TRUE(session->waitForRow(24, "SPACE:")) << dump();
    EXPECT_TRUE(session->waitForRow(4, "0000: 41 42 32 30")) << dump();
    session->sendKeys({"Escape"});
    EXPECT_EQ(finished(), 0);
    const std::string after = readFileBytes<std::string>(image);
    const std::size_t at = d88SectorData(1, 0, 1);
    ASSERT_GT(after.size(), at + 2);
    EXPECT_EQ(static_cast<std::uint8_t>(after[at]), jis8ToEbcdik[0x41]);
    EXPECT_EQ(static_cast<std::uint8_t>(after[at + 1]), jis8ToEbcdik[0x42]);
    expectTerminalRestored();
}

TEST_F(TerminalRun, aFatalErrorGivesTheTerminalBackAfterItsKey) {
    start();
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
        for (const char* name : {"status", "after", "n52fd.pid"}) std::remove(scratch.file(name).c_str());
        start();
        session->sendKeys({"Enter", "Enter", "Enter", "Enter"});
        ASSERT_TRUE(session->waitForRow(4, "0000:")) << dump();
        const std::string pid = readFileBytes<std::string>(scratch.file("n52fd.pid"));
        ASSERT_FALSE(pid.empty());
        kill(std::stoi(pid), signal);
        EXPECT_NE(finished(), 0);
        expectTerminalRestored();
        session.reset();
    }
}

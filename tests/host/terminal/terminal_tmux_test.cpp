#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "doubles/needed_tool.h"

#ifndef N52FD_TERMINAL_HELPER
#error "the terminal tests need the terminal_helper program (host/terminal.cmake)"
#endif

namespace {

using namespace std::chrono_literals;

// A tmux server of its own, 80x25, running the terminal helper in one pane.
class TmuxPane {
public:
    TmuxPane() : socket("n52fd-terminal-" + std::to_string(getpid())) {
        started = run("new-session -d -x 80 -y 25 -s pane '" N52FD_TERMINAL_HELPER " --linger'") == 0;
    }
    ~TmuxPane() { run("kill-server"); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    int run(const std::string& arguments) const {
        // tmux draws UTF-8 only for a client in a UTF-8 locale.
        const std::string command = "LC_ALL=C.UTF-8 tmux -L " + socket + " -f /dev/null " + arguments + " 2>/dev/null";
        return std::system(command.c_str());
    }

    std::string query(const std::string& arguments) const {
        const std::string command = "LC_ALL=C.UTF-8 tmux -L " + socket + " -f /dev/null " + arguments + " 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return "";
        std::string text;
        std::array<char, 4096> buffer;
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), got);
        pclose(pipe);
        return text;
    }

    // The pane's rows as text, row 1 first.
    std::vector<std::string> rows() const {
        std::vector<std::string> lines;
        std::istringstream text(query("capture-pane -p -t pane"));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // Waits until row (1-based) starts with prefix.
    bool waitForRow(std::size_t row, const std::string& prefix, std::chrono::milliseconds limit = 5s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> lines = rows();
            if (lines.size() >= row && lines[row - 1].rfind(prefix, 0) == 0) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    const std::string socket;
    bool started = false;
};

}  // namespace

TEST(TerminalTmux, keepsTheColumnsAndGivesTheTerminalBack) {
    NEEDS_TOOL(tmuxMissing());
    TmuxPane pane;
    ASSERT_TRUE(pane.started);
    ASSERT_TRUE(pane.waitForRow(3, "ready ")) << pane.query("capture-pane -p -t pane");

    std::vector<std::string> rows = pane.rows();
    ASSERT_GE(rows.size(), 4u);
    // tmux answers the query itself; whatever it measured, END must stand in column 9.
    if (rows[2] == "ready narrow") {
        EXPECT_EQ(rows[0], "← ↑ → ↓ END");
    } else {
        EXPECT_EQ(rows[2], "ready wide");
        EXPECT_EQ(rows[0], "←↑→↓END");
    }
    EXPECT_EQ(rows[1], "BAR");
    EXPECT_EQ(pane.query("display -p -t pane '#{cursor_flag} #{wrap_flag} #{alternate_on}'"), "0 0 1\n");

    pane.run("send-keys -t pane Up Enter BSpace DC F5 Home Escape");
    ASSERT_TRUE(pane.waitForRow(4, "keys: 0B 0D 08 7F 1B")) << pane.query("capture-pane -p -t pane");
    pane.run("send-keys -t pane -l 漢");
    ASSERT_TRUE(pane.waitForRow(4, "keys: 0B 0D 08 7F 1B 8A BF")) << pane.query("capture-pane -p -t pane");
    pane.run("send-keys -t pane q");

    // Once it has ended: the pane's own screen back, with nothing of the
    // program on it; the cursor shown where it was, autowrap on again.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (pane.query("display -p -t pane '#{alternate_on}'") != "0\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pane.query("display -p -t pane '#{cursor_y} #{cursor_x} #{cursor_flag} #{wrap_flag} #{alternate_on}'"),
              "0 0 1 1 0\n");
    for (const std::string& row : pane.rows()) EXPECT_EQ(row, "");
}

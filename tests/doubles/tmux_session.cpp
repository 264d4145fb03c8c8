/*
 * Runs a program inside a detached tmux server and lets tests type into it and read its screen.
 * Each operation is a tmux command line run through the shell and waited for, and the socket name
 * leads the calls of one object to the same server until the destructor kills it. Error output is
 * discarded, so a command that fails shows callers only empty or partial text.
 */
#include "doubles/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

std::string runCapturing(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace

std::string shellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

TmuxSession::TmuxSession(const std::string& commandLine, int width, int height) {
    static std::atomic<int> counter{0};
    // The process number keeps test programs running side by side apart, the counter the sessions
    // within one program.
    socket = "n52fd-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // Reading /dev/null as configuration keeps the user's own tmux settings out of the tests.
    tmux("-f /dev/null new-session -d -s main -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
         shellQuote(commandLine));
    // The status line would take a row from the pane, so it goes before the size is set again.
    tmux("set-option -g status off");
    tmux("resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height));
}

TmuxSession::~TmuxSession() { tmux("kill-server"); }

std::string TmuxSession::tmux(const std::string& arguments) const {
    return runCapturing("tmux -L " + socket + " " + arguments + " 2>/dev/null");
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys, bool literal) {
    std::string arguments = "send-keys -t main";
    // Without -l, tmux takes a word such as Enter as the name of a key; with it, the letters are
    // typed.
    if (literal) arguments += " -l";
    for (const std::string& key : keys) arguments += " " + shellQuote(key);
    tmux(arguments);
}

std::vector<std::string> TmuxSession::capture() const {
    std::vector<std::string> rows;
    std::istringstream lines(tmux("capture-pane -p -t main"));
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

std::string TmuxSession::row(int row) const {
    const std::vector<std::string> rows = capture();
    return row >= 1 && static_cast<std::size_t>(row) <= rows.size() ? rows[static_cast<std::size_t>(row - 1)] : "";
}

bool TmuxSession::waitFor(const std::string& text, int milliseconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The screen is looked at before the clock, so even a limit of 0 gets one try. The text must
    // lie within one row.
    do {
        for (const std::string& line : capture()) {
            if (line.find(text) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

bool TmuxSession::waitForRow(int rowNumber, const std::string& text, int milliseconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        if (row(rowNumber).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

TmuxSession::Cursor TmuxSession::cursor() const {
    Cursor cursor;
    std::istringstream in(tmux("display-message -p -t main '#{cursor_y} #{cursor_x} #{cursor_flag}'"));
    int flag = 0;
    in >> cursor.row >> cursor.column >> flag;
    // tmux counts rows and columns from 0, while callers here count from 1.
    ++cursor.row;
    ++cursor.column;
    cursor.visible = flag != 0;
    return cursor;
}

void TmuxSession::resize(int width, int height) {
    tmux("resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::string TmuxSession::display(const std::string& format) const {
    std::string shown = tmux("display-message -p -t main " + shellQuote(format));
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    return shown;
}

// The argument goes in unquoted, so it must be hexadecimal numbers split by spaces, such as "1b 5b
// 41", and not the raw bytes.
void TmuxSession::sendHex(const std::string& bytes) { tmux("send-keys -t main -H " + bytes); }

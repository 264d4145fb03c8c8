#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// A program running in a real terminal: a detached tmux session of 80x25 on
// a server of its own, driven by send-keys and read by capture-pane.
class TmuxSession {
public:
    // Runs the shell command line in the session's only pane.
    explicit TmuxSession(const std::string& commandLine, int width = 80, int height = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names ("Down", "Escape", "BSpace", "IC", "DC") or literal text with literal = true.
    void sendKeys(const std::vector<std::string>& keys, bool literal = false);
    // The pane's rows as UTF-8, one string per row, trailing blanks cut.
    std::vector<std::string> capture() const;
    std::string row(int row) const;  // 1-based
    // Waits until some row contains the text; false after the time-out.
    bool waitFor(const std::string& text, int milliseconds = 5000) const;
    // Waits until the row (1-based) contains the text.
    bool waitForRow(int row, const std::string& text, int milliseconds = 5000) const;
    // The cursor as tmux sees it: 1-based row and column, and whether it is shown.
    struct Cursor {
        int row = 0, column = 0;
        bool visible = false;
    };
    Cursor cursor() const;
    // Bytes given in hex ("1b 59"), all in one write to the program.
    void sendHex(const std::string& bytes);
    // Gives the window a new size, as a user dragging its corner does.
    void resize(int width, int height);
    // A format of display-message, such as "#{alternate_on}".
    std::string display(const std::string& format) const;

private:
    std::string tmux(const std::string& arguments) const;
    std::string socket;
};

// Quotes a word for /bin/sh.
std::string shellQuote(const std::string& word);

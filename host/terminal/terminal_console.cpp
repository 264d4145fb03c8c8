#include "host/terminal/terminal_console.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <vector>

#include "host/files/file_helpers.h"
#include "host/terminal/screen_lost.h"
#include "host/terminal/terminal_restore.h"

namespace {

// An arrow is East Asian Ambiguous: where the cursor stands after one shows
// how the terminal draws the whole class.
constexpr std::string_view probeArrow = "\xe2\x86\x90";

std::runtime_error systemError(const char* what) {
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Finds a cursor position report, ESC [ row ; column R, among bytes read
// from the keyboard and takes it out; the rest are keys typed meanwhile.
bool takeCursorReport(std::string& bytes, int& column) {
    for (std::size_t start = bytes.find('\x1b'); start != std::string::npos; start = bytes.find('\x1b', start + 1)) {
        std::size_t i = start + 1;
        if (i >= bytes.size() || bytes[i] != '[') continue;
        ++i;
        int numbers[2] = {0, 0};
        int count = 0;
        bool digits = false;
        for (; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c >= '0' && c <= '9') {
                if (numbers[count] < 10000) numbers[count] = numbers[count] * 10 + (c - '0');
                digits = true;
            } else if (c == ';' && count == 0 && digits) {
                count = 1;
                digits = false;
            } else {
                break;
            }
        }
        if (i < bytes.size() && bytes[i] == 'R' && count == 1 && digits) {
            column = numbers[1];
            bytes.erase(start, i + 1 - start);
            return true;
        }
    }
    return false;
}

// The text in lines of at most width columns, broken at blanks; a word
// longer than a line is cut where the line ends.
std::vector<std::string_view> wrappedLines(std::string_view text, std::size_t width) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t take = std::min(text.size(), width);
        if (take < text.size()) {
            const std::size_t blank = text.substr(0, take + 1).rfind(' ');
            if (blank != std::string_view::npos && blank > 0) take = blank;
        }
        lines.push_back(text.substr(0, take));
        text.remove_prefix(take);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    return lines;
}

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::open(const KeyDefinitionStore& keys, int input, int output) {
    if (!isatty(input)) throw std::runtime_error("standard input is not a terminal");
    if (!isatty(output)) throw std::runtime_error("standard output is not a terminal");
    winsize size{};
    if (ioctl(output, TIOCGWINSZ, &size) != 0) throw systemError("cannot read the terminal size");
    if (size.ws_col < Utf8ScreenTranslator::columns || size.ws_row < Utf8ScreenTranslator::rows - 1) {
        char message[96];
        std::snprintf(message, sizeof message, "terminal is %ux%u; n52fd needs at least 80x24",
                      static_cast<unsigned>(size.ws_col), static_cast<unsigned>(size.ws_row));
        throw std::runtime_error(message);
    }
    termios saved{};
    if (tcgetattr(input, &saved) != 0) throw systemError("cannot read the terminal mode");
    // cfmakeraw, not just -icanon: Enter must arrive as CR, apart from LF, the down arrow.
    // The signal characters stay: Ctrl-C ends the run, Ctrl-Z suspends it.
    termios raw = saved;
    cfmakeraw(&raw);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!terminalRestore::arm(input, output, saved, farewell, raw, welcome))
        throw std::runtime_error("the terminal is already in use");

    if (tcsetattr(input, TCSANOW, &raw) != 0) {
        const std::runtime_error error = systemError("cannot put the terminal in raw mode");
        terminalRestore::restore();
        throw error;
    }
    std::unique_ptr<TerminalConsole> console(new TerminalConsole(keys, input, output));
    console->writeAll(welcome);
    console->measureAmbiguousWidth();
    return console;
}

TerminalConsole::TerminalConsole(const KeyDefinitionStore& keys, int input, int output)
    : input(input), output(output), decoder(keys) {
    translator.pendingOutput().reserve(1 << 13);
    buffer.resize(Utf8ScreenTranslator::room(1 << 13));
}

TerminalConsole::~TerminalConsole() { restore(); }

void TerminalConsole::measureAmbiguousWidth() {
    std::string query = "\r";
    query.append(probeArrow);
    query.append("\x1b[6n");
    writeAll(query);

    std::string typed;
    int column = 0;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(reportWaitMilliseconds);
    while (!answered) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd ready{input, POLLIN, 0};
        const int got = poll(&ready, 1, static_cast<int>(left));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        char bytes[256];
        const ssize_t count = ::read(input, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        typed.append(bytes, static_cast<std::size_t>(count));
        answered = takeCursorReport(typed, column);
    }
    // The arrow was written in column 1.
    AmbiguousWidth width = AmbiguousWidth::unknown;
    if (answered && column == 2) width = AmbiguousWidth::narrow;
    if (answered && column == 3) width = AmbiguousWidth::wide;
    translator.setAmbiguousWidth(width);
    writeAll("\r\x1b[K");
    decoder.feed(typed);
}

void TerminalConsole::write(std::string_view bytes) { translator.pendingOutput().append(bytes); }

void TerminalConsole::flush() {
    const std::string& pending = translator.pendingOutput();
    if (pending.empty()) return;
    // The buffer only grows; what lies past the output is room.
    const std::size_t needed = Utf8ScreenTranslator::room(pending.size());
    if (buffer.size() < needed) buffer.resize(std::max(needed, buffer.size() * 2));
    const char* const end = translator.translatePending(buffer.data());
    writeAll({buffer.data(), static_cast<std::size_t>(end - buffer.data())});
}

int TerminalConsole::readKey() {
    flush();
    for (;;) {
        if (terminalRestore::takeRedrawRequest()) redraw();
        // Keys typed while the screen is too small wait for it to grow.
        if (decoder.hasKey() && !tooSmall) return decoder.takeKey();
        if (ended) return endOfInput;
        pollfd ready[2] = {{input, POLLIN, 0}, {terminalRestore::redrawNotice(), POLLIN, 0}};
        const int got = poll(ready, ready[1].fd >= 0 ? 2 : 1, decoder.waitMilliseconds());
        if (got > 0 && ready[1].revents != 0) terminalRestore::emptyRedrawNotice();
        if (got > 0 && ready[0].revents == 0) continue;
        if (got < 0) {
            if (errno == EINTR) continue;
            ended = true;
            decoder.timeOut();
            continue;
        }
        if (got == 0) {
            decoder.timeOut();
            continue;
        }
        char bytes[256];
        const ssize_t count = ::read(input, bytes, sizeof bytes);
        if (count > 0) {
            decoder.feed(std::string_view(bytes, static_cast<std::size_t>(count)));
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            // End of input, or EIO from a terminal that hung up. An ESC typed last still counts.
            ended = true;
            decoder.timeOut();
        }
    }
}

void TerminalConsole::redraw() {
    // Lent to the shell: drawn once it is taken back.
    if (!terminalRestore::inHand()) return;
    winsize size{};
    if (ioctl(output, TIOCGWINSZ, &size) != 0) return;
    if (size.ws_col < Utf8ScreenTranslator::columns || size.ws_row < Utf8ScreenTranslator::rows - 1) {
        tooSmall = true;
        // Wrapped, not cut: the size it asks for is the part that must show.
        const std::vector<std::string_view> lines = wrappedLines(tooSmallText, std::max<unsigned>(size.ws_col, 1));
        const int firstRow = std::max(1, (static_cast<int>(size.ws_row) - static_cast<int>(lines.size())) / 2 + 1);
        std::string notice = "\x1b[m\x1b[?25l\x1b[2J";
        for (std::size_t at = 0; at < lines.size(); ++at) {
            const int column = size.ws_col > lines[at].size() ? static_cast<int>((size.ws_col - lines[at].size()) / 2) + 1 : 1;
            char move[32];
            std::snprintf(move, sizeof move, "\x1b[%d;%dH", firstRow + static_cast<int>(at), column);
            notice.append(move).append(lines[at]);
        }
        writeAll(notice);
        return;
    }
    tooSmall = false;
    write(translator.screen().repaint());
    flush();
}

void TerminalConsole::restore() {
    if (restored) return;
    restored = true;
    flush();
    terminalRestore::restore();
}

void TerminalConsole::writeAll(std::string_view bytes) {
    // A terminal that cannot be written (an I/O error, a hang-up) ends the run.
    if (const int error = ::writeAll(output, bytes); error != 0) screenLost(error);
}

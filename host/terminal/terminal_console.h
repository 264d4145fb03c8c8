#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "console/console.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/utf8_screen_translator.h"

class KeyDefinitionStore;

// The console on a UTF-8 xterm-like terminal: PC-98 output translated as it
// is written and sent with one write per flush; keys read in raw mode and
// decoded to PC-98 codes. It runs on the terminal's alternate screen and
// keeps a shadow of what it drew, to draw it again whole after a resize or
// a suspend; a terminal made smaller than 80x24 shows one line asking for
// more room, and keys typed meanwhile wait. The terminal's interrupt and
// suspend characters work as in any full-screen program. The terminal is
// given back by restore(), the destructor, exit() or a signal that ends the
// program, whichever comes first, and lent to the shell while suspended.
class TerminalConsole : public Console {
public:
    // Bytes that put the terminal right at the end: normal attributes, the
    // cursor shown, autowrap back on, the shell's own screen back.
    static constexpr std::string_view farewell = "\x1b[m\x1b[?25h\x1b[?7h\x1b[?1049l";
    // Bytes that take the terminal over: the alternate screen, autowrap off
    // (a full 80-column row must never scroll the frame).
    static constexpr std::string_view welcome = "\x1b[?1049h\x1b[?7l";
    // What a terminal smaller than the frame shows, centred, until it grows.
    static constexpr std::string_view tooSmallText = "n52fd: please make the terminal at least 80x24";
    // How long the terminal has to answer the cursor position query.
    static constexpr int reportWaitMilliseconds = 200;

    // Takes over the terminal: raw mode (but for the interrupt, quit and
    // suspend characters), the welcome, and a measurement of how it draws
    // ambiguous-width characters. Throws std::runtime_error
    // when input or output is not a terminal, or the terminal is smaller
    // than 80x24.
    static std::unique_ptr<TerminalConsole> open(const KeyDefinitionStore& keys, int input = STDIN_FILENO,
                                                 int output = STDOUT_FILENO);

    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void write(std::string_view bytes) override;
    void flush() override;
    int readKey() override;

    // Sends what is buffered, then gives the terminal back. Once only.
    void restore();

    AmbiguousWidth ambiguousWidth() const { return translator.ambiguousWidth(); }

private:
    TerminalConsole(const KeyDefinitionStore& keys, int input, int output);

    void measureAmbiguousWidth();
    // After a resize or a suspend: the whole screen again, or the request for room.
    void redraw();
    void writeAll(std::string_view bytes);

    int input;
    int output;
    // It also keeps the screen it drew, to draw it again, and collects the
    // PC-98 output written since the last flush: a flush reads a whole
    // screen in one pass.
    Utf8ScreenTranslator translator;
    KeyDecoder decoder;
    // Room for the terminal's form of a screen.
    std::string buffer;
    bool ended = false;
    bool tooSmall = false;
    bool restored = false;
};

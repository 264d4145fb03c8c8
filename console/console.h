#pragma once

#include <string_view>

// The PC-98 console as the viewer sees it: Shift-JIS text and PC-98 escape
// sequences go out, one key at a time comes in. Translation for other
// terminals happens behind this seam, never in the viewer.
class Console {
public:
    static constexpr int endOfInput = -1;

    virtual ~Console() = default;
    virtual void write(std::string_view bytes) = 0;
    // Everything written so far reaches the screen; called once before every key wait.
    virtual void flush() = 0;
    // One key without echo: its low 8 bits, or endOfInput when the keyboard is gone.
    virtual int readKey() = 0;
};

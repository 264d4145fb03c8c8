#pragma once

class Console;

namespace key {
inline constexpr int bs = 0x08;  // also the left arrow and DEL
inline constexpr int down = 0x0A;
inline constexpr int up = 0x0B;
inline constexpr int right = 0x0C;
inline constexpr int enter = 0x0D;
inline constexpr int esc = 0x1B;
}  // namespace key

// One key without echo, low 8 bits, after everything written so far has
// reached the screen; Console::endOfInput when the keyboard is gone.
int readKey(Console& console);

// As readKey, but a keyboard that is gone answers ESC, which backs out of
// every field and prompt that can be left.
int readKeyOrEscape(Console& console);

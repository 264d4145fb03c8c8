/*
 * Brings pending output to the screen before each key wait, then narrows the key to one byte.
 */
#include "console/key_input.h"

#include "console/console.h"

int readKey(Console& console) {
    console.flush();
    const int key = console.readKey();
    // Masked, the end marker -1 would become 0xFF and pass for a key.
    return key == Console::endOfInput ? key : (key & 0xFF);
}

int readKeyOrEscape(Console& console) {
    const int key = readKey(console);
    return key == Console::endOfInput ? key::esc : key;
}

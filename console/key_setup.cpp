/*
 * Swaps the viewer's key definitions in and out; install must come first, because restore writes
 * back the copy that install read.
 */
#include "console/key_setup.h"

#include <algorithm>

void setKeyString(KeyDefinitionTable& table, std::size_t slot, std::size_t size, std::string_view text) {
    std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(slot), size, std::uint8_t{0});
    // The zeros just filled end the text, so a 6-byte slot takes at most 5 bytes.
    std::copy(text.begin(), text.end(), table.begin() + static_cast<std::ptrdiff_t>(slot));
}

void installViewerKeys(ViewerKeys& keys) {
    keys.device.read(keys.saved);
    keys.viewer = keys.saved;
    setKeyString(keys.viewer, keySlot::ins, keySlot::editingSize, "");
    setKeyString(keys.viewer, keySlot::del, keySlot::editingSize, "\x08");
    keys.device.write(keys.viewer);
}

void restoreUserKeys(ViewerKeys& keys) { keys.device.write(keys.saved); }

/*
 * Swaps the user's key definitions for the viewer's and back, by changing a copy and keeping the
 * table first read as it was.
 */
#include "app/key_setup.h"

#include <algorithm>

#include "app/viewer.h"

// text must be shorter than size: the copy is not limited by size, and the ending zero is what the
// fill left.
void setKeyString(KeyDefinitionTable& table, std::size_t slot, std::size_t size, std::string_view text) {
    std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(slot), size, std::uint8_t{0});
    std::copy(text.begin(), text.end(), table.begin() + static_cast<std::ptrdiff_t>(slot));
}

void installViewerKeys(Viewer& viewer) {
    viewer.functionKeys.read(viewer.savedKeyTable);
    viewer.viewerKeyTable = viewer.savedKeyTable;
    setKeyString(viewer.viewerKeyTable, keySlot::ins, keySlot::editingSize, "");
    setKeyString(viewer.viewerKeyTable, keySlot::del, keySlot::editingSize, "\x08");
    viewer.functionKeys.write(viewer.viewerKeyTable);
}

void restoreUserKeys(Viewer& viewer) { viewer.functionKeys.write(viewer.savedKeyTable); }

#include "host/terminal/key_definition_store.h"

#include <algorithm>

namespace {

constexpr std::size_t functionKeySize = 16;
constexpr std::size_t functionKeyCount = 20;
constexpr std::size_t editingStart = functionKeySize * functionKeyCount;

void put(KeyDefinitionTable& table, std::size_t slot, std::string_view bytes) {
    std::copy(bytes.begin(), bytes.end(), table.begin() + static_cast<std::ptrdiff_t>(slot));
}

}  // namespace

KeyDefinitionStore::KeyDefinitionStore() {
    const char functionLetters[] = "STUVWEJPQZ";
    for (std::size_t key = 0; key < 10; ++key) {
        const char plain[] = {'\x1b', functionLetters[key]};
        const char shifted[] = {'\x1b', static_cast<char>('a' + key)};
        put(table, key * functionKeySize, {plain, 2});
        put(table, (key + 10) * functionKeySize, {shifted, 2});
    }
    put(table, keySlot::ins, "\x1bP");
    put(table, keySlot::del, "\x7f");
    put(table, upSlot, "\x0b");
    put(table, leftSlot, "\x08");
    put(table, rightSlot, "\x0c");
    put(table, downSlot, "\x0a");
    put(table, homeSlot, "\x1e");
    put(table, shiftHomeSlot, "\x1a");
}

void KeyDefinitionStore::read(KeyDefinitionTable& out) { out = table; }

void KeyDefinitionStore::write(const KeyDefinitionTable& in) { table = in; }

std::string_view KeyDefinitionStore::definition(std::size_t slot) const {
    std::size_t size = 0;
    if (slot < editingStart) {
        if (slot % functionKeySize != 0) return {};
        size = functionKeySize;
    } else {
        if ((slot - editingStart) % keySlot::editingSize != 0 || slot >= table.size()) return {};
        size = keySlot::editingSize;
    }
    const auto* const begin = reinterpret_cast<const char*>(table.data()) + slot;
    // The last byte of a slot is its ending zero, whatever the table holds there.
    std::size_t length = 0;
    while (length < size - 1 && begin[length] != 0) ++length;
    return {begin, length};
}

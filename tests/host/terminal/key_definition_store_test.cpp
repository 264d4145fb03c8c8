/*
 * Checks the table of key definitions behind the terminal's keys: its defaults, copying it whole
 * in and out, and looking up one definition. A slot is named by its byte offset in the table, and
 * its definition is the bytes up to the first zero. The tests that change a slot write the whole
 * table back, as the store is only changed through write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/function_keys.h"
#include "host/terminal/key_definition_store.h"

TEST(KeyDefinitionStore, startsWithTheMsDosDefaults) {
    const KeyDefinitionStore store;
    struct Case {
        const char* name;
        std::size_t slot;
        std::string bytes;
    };
    // Function keys have 16 bytes each, so f10 starts at 9 * 16 = 144 and SHIFT+f1 follows at 160.
    const Case cases[] = {
        {"INS", keySlot::ins, "\x1bP"},
        {"DEL", keySlot::del, "\x7f"},
        {"f1", 0, "\x1bS"},
        {"f10", 9 * 16, "\x1bZ"},
        {"SHIFT+f1", 10 * 16, "\x1b" "a"},
        {"ROLL UP", keySlot::rollUp, ""},
        {"ROLL DOWN", keySlot::rollDown, ""},
        {"up", KeyDefinitionStore::upSlot, "\x0b"},
        {"left", KeyDefinitionStore::leftSlot, "\x08"},
        {"right", KeyDefinitionStore::rightSlot, "\x0c"},
        {"down", KeyDefinitionStore::downSlot, "\x0a"},
        {"HOME", KeyDefinitionStore::homeSlot, "\x1e"},
        {"HELP", KeyDefinitionStore::helpSlot, ""},
        {"SHIFT+HOME", KeyDefinitionStore::shiftHomeSlot, "\x1a"},
    };
    for (const Case& c : cases) EXPECT_EQ(store.definition(c.slot), c.bytes) << c.name;
}

TEST(KeyDefinitionStore, readsAndWritesTheWholeTable) {
    KeyDefinitionStore store;
    KeyDefinitionTable table;
    // Values run from 1 to 251 and then start again. That period does not fit the 16-byte slots,
    // so bytes moved by a slot would show.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i % 251 + 1);
    store.write(table);
    // Starts as zeros, a value the pattern never has, so a read that copies nothing fails the
    // comparison.
    KeyDefinitionTable back{};
    store.read(back);
    EXPECT_EQ(back, table);
}

TEST(KeyDefinitionStore, givesASlotUpToItsZeroAndNeverPastIt) {
    KeyDefinitionStore store;
    KeyDefinitionTable table;
    store.read(table);
    // A full editing slot of non-zero bytes: the sixth is where its zero belongs.
    std::fill_n(table.begin() + keySlot::ins, keySlot::editingSize, std::uint8_t{'I'});
    // DEL with two bytes, then stray bytes after its zero.
    const std::uint8_t del[] = {0x1b, 'D', 0x00, 'x', 'y', 0x00};
    std::copy(std::begin(del), std::end(del), table.begin() + keySlot::del);
    // f2 filled to the end of its 16 bytes.
    std::fill_n(table.begin() + 16, 16, std::uint8_t{'F'});
    store.write(table);

    EXPECT_EQ(store.definition(keySlot::ins), "IIIII");
    EXPECT_EQ(store.definition(keySlot::del), "\x1b" "D");
    // All 16 bytes are F, but the last place belongs to the zero, so 15 come back.
    EXPECT_EQ(store.definition(16), std::string(15, 'F'));
    // Offsets that start no slot, or lie past the table.
    EXPECT_EQ(store.definition(17), "");
    // One byte into a slot is not a slot's start, so the result is empty and not the rest of the
    // definition.
    EXPECT_EQ(store.definition(keySlot::ins + 1), "");
    EXPECT_EQ(store.definition(386), "");
    EXPECT_EQ(store.definition(10000), "");
}

#pragma once

#include <cstddef>
#include <string_view>

#include "console/function_keys.h"

// Where the key definitions live on this machine: one table in memory, read
// and written whole, that the key decoder consults for the keys a terminal
// has no byte of its own for.
//
// It starts with MS-DOS defaults for the PC-98 keyboard:
//   f1-f10        ESC S, ESC T, ESC U, ESC V, ESC W, ESC E, ESC J, ESC P, ESC Q, ESC Z
//   SHIFT+f1-f10  ESC a ... ESC j
//   ROLL UP, ROLL DOWN, HELP  nothing
//   INS           ESC P (0x1B 0x50)
//   DEL           0x7F
//   cursor keys   up 0x0B, left 0x08, right 0x0C, down 0x0A
//   HOME/CLR      0x1E (home), SHIFT+HOME/CLR 0x1A (clear)
class KeyDefinitionStore : public FunctionKeys {
public:
    // The editing slots after DEL, in table order.
    static constexpr std::size_t upSlot = 344;
    static constexpr std::size_t leftSlot = 350;
    static constexpr std::size_t rightSlot = 356;
    static constexpr std::size_t downSlot = 362;
    static constexpr std::size_t homeSlot = 368;
    static constexpr std::size_t helpSlot = 374;
    static constexpr std::size_t shiftHomeSlot = 380;

    KeyDefinitionStore();

    void read(KeyDefinitionTable& table) override;
    void write(const KeyDefinitionTable& table) override;

    // The bytes a slot gives, up to its ending zero: at most 15 for a
    // function key, 5 for an editing key. Empty for an offset that starts
    // no slot of the table.
    std::string_view definition(std::size_t slot) const;

private:
    KeyDefinitionTable table{};
};

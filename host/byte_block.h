#pragma once

#include <cstddef>
#include <cstdint>

#include "view/byte_lanes.h"

// Short runs of bytes copied sixteen at a time. A run of text on a screen
// is some tens of bytes, where a call of memcpy costs more than the copy.
namespace byteBlock {

inline constexpr std::size_t size = 16;

// 0xFF in the first length lanes of a block, 0 in the rest (length below
// size): a window onto sixteen 0xFF bytes followed by sixteen zeros.
inline ByteLanes firstLanes(std::size_t length) {
    static constexpr std::uint8_t window[2 * size] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return loadLanes(window + size - length);
}

// Stores the first count lanes at to (count at most size) and leaves the
// bytes after them as they were; to needs size - 1 bytes after the end.
inline void putLanes(std::uint8_t* to, ByteLanes lanes, std::size_t count) {
    if (count == size) {
        storeLanes(to, lanes);
        return;
    }
    storeLanes(to, selectLanes(firstLanes(count), lanes, loadLanes(to)));
}

// Copies length bytes and may write up to size - 1 bytes past them, into
// room that the next write covers; reads as far past the end of from.
inline void copyOver(char* to, const void* from, std::size_t length) {
    auto* target = reinterpret_cast<std::uint8_t*>(to);
    const auto* source = static_cast<const std::uint8_t*>(from);
    for (std::size_t at = 0; at < length; at += size) storeLanes(target + at, loadLanes(source + at));
}

}  // namespace byteBlock

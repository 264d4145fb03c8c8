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

// Copies length bytes and may write up to size - 1 bytes past them, into
// room that the next write covers; reads as far past the end of from.
inline void copyOver(char* to, const void* from, std::size_t length) {
    auto* target = reinterpret_cast<std::uint8_t*>(to);
    const auto* source = static_cast<const std::uint8_t*>(from);
    for (std::size_t at = 0; at < length; at += size) storeLanes(target + at, loadLanes(source + at));
}

// Copies exactly length bytes: the last block takes the bytes after them
// back as they were. Both to and from need size - 1 bytes after the end.
inline void copyExact(std::uint8_t* to, const void* from, std::size_t length) {
    const auto* source = static_cast<const std::uint8_t*>(from);
    std::size_t at = 0;
    for (; at + size <= length; at += size) storeLanes(to + at, loadLanes(source + at));
    if (at < length) {
        const ByteLanes taken = firstLanes(length - at);
        storeLanes(to + at, selectLanes(taken, loadLanes(source + at), loadLanes(to + at)));
    }
}

// Sets exactly length bytes to value; to needs size - 1 bytes after the end.
inline void fillExact(std::uint8_t* to, std::uint8_t value, std::size_t length) {
    std::size_t at = 0;
    for (; at + size <= length; at += size) storeLanes(to + at, lanesOf(value));
    if (at < length) {
        const ByteLanes taken = firstLanes(length - at);
        storeLanes(to + at, selectLanes(taken, lanesOf(value), loadLanes(to + at)));
    }
}

}  // namespace byteBlock

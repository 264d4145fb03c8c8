#pragma once

#include <cstddef>
#include <cstdint>

#include "view/byte_lanes.h"

// Blocks of sixteen bytes written in part. A run of text on a screen is
// some tens of bytes, where a call of memcpy costs more than the copy.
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

}  // namespace byteBlock

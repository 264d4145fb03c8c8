#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// All programmable-key definitions at once: f1-f10 and SHIFT+f1-f10 in
// 16-byte slots, then eleven 6-byte slots for the editing keys. A slot holds
// the bytes the key produces, ended by a zero byte.
using KeyDefinitionTable = std::array<std::uint8_t, 386>;

namespace keySlot {
inline constexpr std::size_t rollUp = 320;
inline constexpr std::size_t rollDown = 326;
inline constexpr std::size_t ins = 332;
inline constexpr std::size_t del = 338;
inline constexpr std::size_t editingSize = 6;
}  // namespace keySlot

// Where the definitions live while a program runs.
class FunctionKeys {
public:
    virtual ~FunctionKeys() = default;
    virtual void read(KeyDefinitionTable& table) = 0;
    virtual void write(const KeyDefinitionTable& table) = 0;
};

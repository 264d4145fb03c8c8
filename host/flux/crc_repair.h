#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// A field and its recorded CRC run the CRC register to a value, the
// syndrome, that is 0 when the field was read right. One bit read wrong
// leaves a syndrome of its own for every place it can be in a field
// shorter than the CRC's period (32,767 bits), so the syndrome alone says
// which bit it was; two bits wrong never leave the syndrome of one, as
// no three bits make a valid field at these lengths.

// The bit, counted from the field's first (bit 7 of its first byte) over
// its bytes and the two CRC bytes after them, whose flip leaves the
// syndrome 0; none when no single bit does, or when the field is too long
// for the syndrome to tell its bits apart.
std::optional<std::size_t> singleBitInError(std::uint16_t syndrome, std::size_t fieldBits);

// The longest field whose single bits the syndrome tells apart.
inline constexpr std::size_t longestRepairableBits = 32766;

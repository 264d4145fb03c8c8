#include "host/flux/crc_repair.h"

namespace {

constexpr std::uint16_t polynomial = 0x1021;

}  // namespace

std::optional<std::size_t> singleBitInError(std::uint16_t syndrome, std::size_t fieldBits) {
    if (syndrome == 0 || fieldBits == 0 || fieldBits > longestRepairableBits) return std::nullopt;
    // A 1 in the field's last bit leaves the polynomial in the register;
    // each bit after a 1 shifts the register on once more.
    std::uint16_t leaves = polynomial;
    for (std::size_t after = 0; after < fieldBits; ++after) {
        if (leaves == syndrome) return fieldBits - 1 - after;
        leaves = static_cast<std::uint16_t>((leaves & 0x8000) != 0 ? (leaves << 1) ^ polynomial : leaves << 1);
    }
    return std::nullopt;
}

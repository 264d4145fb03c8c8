/*
 * Runs the floppy field CRC a byte at a time through a table built at compile time; the register
 * each call returns can seed the next, so mark and contents chain.
 */
#include "host/flux/floppy_crc.h"

#include <array>

namespace {

constexpr std::uint16_t polynomial = 0x1021;

constexpr std::array<std::uint16_t, 256> crcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Seven shifts bring byte 1 to 0x8000 and the eighth folds in the polynomial, so table[1]
        // is 0x1021.
        std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ polynomial : crc << 1);
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> table = crcTable();

}  // namespace

std::uint16_t floppyCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    // An empty span returns the register unchanged.
    for (const std::uint8_t byte : bytes)
        crc = static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ byte) & 0xFF]);
    return crc;
}

std::uint16_t crcAfterMark(Recording recording, std::uint8_t mark) {
    if (recording == Recording::Fm) return floppyCrc(std::span<const std::uint8_t>(&mark, 1));
    const std::uint8_t prefix[] = {floppyMark::mfmSync, floppyMark::mfmSync, floppyMark::mfmSync, mark};
    return floppyCrc(prefix);
}

std::uint16_t dataFieldCrc(Recording recording, bool deleted, std::span<const std::uint8_t> data) {
    // The mark counts in the CRC, so the same data differs when deleted.
    return floppyCrc(data, crcAfterMark(recording, deleted ? floppyMark::deletedData : floppyMark::data));
}

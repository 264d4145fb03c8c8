/*
 * Builds BIOS calls for the tests from plain numbers, with shortcuts for sector calls on unit
 * 0x90.
 */
#include "doubles/bios_calls.h"

BiosCall biosCall(std::uint8_t command, std::uint8_t unit, unsigned cylinder, unsigned head, unsigned record,
                  unsigned sizeCode, std::uint16_t length, std::uint8_t* buffer) {
    BiosCall call;
    call.command = command;
    call.unit = unit;
    call.length = length;
    // Only the low byte of each number is kept, so 256 becomes 0.
    call.sizeCode = static_cast<std::uint8_t>(sizeCode);
    call.cylinder = static_cast<std::uint8_t>(cylinder);
    call.head = static_cast<std::uint8_t>(head);
    call.sector = static_cast<std::uint8_t>(record);
    call.buffer = buffer;
    return call;
}

// The call points into the vector, which must outlive it and not be resized meanwhile.
BiosCall sectorCall(std::uint8_t command, unsigned cylinder, unsigned head, unsigned record,
                    std::vector<std::uint8_t>& buffer, unsigned sizeCode) {
    return biosCall(command, 0x90, cylinder, head, record, sizeCode, static_cast<std::uint16_t>(buffer.size()),
                    buffer.data());
}

BiosCall sectorCall(std::uint8_t command, unsigned cylinder, unsigned head, unsigned record,
                    std::vector<std::uint8_t>& buffer) {
    // Track 0/0 has 128-byte sectors, size code 0; others have 256, code 1.
    return sectorCall(command, cylinder, head, record, buffer, cylinder == 0 && head == 0 ? 0 : 1);
}

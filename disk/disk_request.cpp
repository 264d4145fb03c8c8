/*
 * Unpacks the two request words into a BiosCall for one sector, runs it and returns the result
 * code in the high byte of a status word. Reads and writes share this path, because the command
 * byte alone sets the direction.
 */
#include "disk/disk_request.h"

#include "disk/disk_bios.h"

BiosStatus readSector(DiskBios& disk, std::uint16_t requestWord, std::uint8_t* buffer, std::uint16_t cylinder,
                      std::uint16_t addressWord) {
    BiosCall call;
    call.command = static_cast<std::uint8_t>(requestWord >> 8);
    // Drive 1 becomes unit 0x91.
    call.unit = static_cast<std::uint8_t>(0x90 + (requestWord & 0xFF));
    call.cylinder = static_cast<std::uint8_t>(cylinder & 0xFF);
    call.head = static_cast<std::uint8_t>(addressWord >> 8);
    call.sector = static_cast<std::uint8_t>(addressWord & 0xFF);
    call.buffer = buffer;
    // Cylinder 0, head 0 is the FM track: 128-byte sectors, no MT or MFM bit.
    if (call.cylinder == 0 && call.head == 0) {
        // Keeping the low five bits turns 0x56 into 0x16 and 0x55 into 0x15.
        call.command &= 0x1F;
        call.sizeCode = 0;
        call.length = 128;
    } else {
        call.sizeCode = 1;
        call.length = 256;
    }
    // A result code of 0x60 comes back as 0x6000, the form diskErrorMessage matches.
    return static_cast<BiosStatus>(disk.call(call) << 8);
}

BiosStatus writeSector(DiskBios& disk, std::uint16_t requestWord, std::uint8_t* buffer, std::uint16_t cylinder,
                       std::uint16_t addressWord) {
    return readSector(disk, requestWord, buffer, cylinder, addressWord);
}

void resetDrives(DiskBios& disk) {
    BiosCall call;
    call.command = initializeCommand;
    call.unit = 0x90;
    disk.call(call);
}

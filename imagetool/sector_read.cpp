/*
 * Reads one sector into the views and, after a CRC error, reads it again for its raw bytes, while
 * the status of the first read is returned.
 */
#include "imagetool/sector_read.h"

#include "disk/disk_bios.h"
#include "view/build_views.h"

namespace {

constexpr BiosStatus statusWord(std::uint8_t result) { return static_cast<BiosStatus>(result << 8); }

}  // namespace

bool isCrcErrorStatus(BiosStatus status) {
    return status == statusWord(biosResult::idCrcError) || status == statusWord(biosResult::dataCrcError);
}

BiosStatus readSectorViews(DiskBios& disk, unsigned cylinder, unsigned head, unsigned sector, SectorViews& views) {
    // Head in the high byte, sector in the low: head 1, sector 5 is 0x0105.
    const std::uint16_t address = static_cast<std::uint16_t>(head << 8 | sector);
    const std::uint16_t track = static_cast<std::uint16_t>(cylinder);
    // Cleared first, so bytes of an earlier sector cannot show through.
    views.sectorBuffer.fill(0);
    const BiosStatus status =
        readSector(disk, std::uint16_t{readDataCommand} << 8, views.sectorBuffer.data(), track, address);
    if (isCrcErrorStatus(status)) {
        resetDrives(disk);
        // The re-read's own result is dropped: the first read's status stands.
        readSector(disk, std::uint16_t{readDiagnosticCommand} << 8, views.sectorBuffer.data(), track, address);
    }
    // Must follow both reads.
    buildViews(views);
    return status;
}

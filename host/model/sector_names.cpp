/*
 * Puts a sector's place and its fault into words for messages; the two functions are independent
 * and keep no state.
 */
#include "host/model/sector_names.h"

#include "host/text/printed_text.h"

std::string sectorName(unsigned cylinder, unsigned head, const SectorRecord& sector) {
    std::string name = trackName(cylinder, head) + printed(" sector %u", sector.record);
    if (sector.cylinder != cylinder || sector.head != head)
        name += printed(" (ID C%u H%u)", sector.cylinder, sector.head);
    return name;
}

std::string faultName(std::uint8_t fault) {
    switch (fault) {
    case biosResult::idCrcError: return "ID CRC error";
    case biosResult::dataCrcError: return "data CRC error";
    case biosResult::missingDataMark: return "no data field (unavailable)";
    case biosResult::missingIdMark: return "no ID address mark";
    // A code without words of its own shows as two hex digits: 0x0A reads "fault 0A".
    default: return printed("fault %02X", fault);
    }
}

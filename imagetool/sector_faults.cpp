/*
 * Sorts a sector's condition into a class, puts a fault code into words and shortens a list of
 * numbers for printing. The three functions share no state and do not call each other. Codes they
 * do not know get a general answer, not an error.
 */
#include "imagetool/sector_faults.h"

#include <algorithm>

SectorClass classify(const SectorRecord& sector) {
    // Comes before the status, so an ok status cannot make filler count as good.
    if (sector.dataLost) return SectorClass::unrecovered;
    switch (sector.status) {
    case biosResult::ok: return sector.deleted ? SectorClass::deleted : SectorClass::good;
    case biosResult::missingDataMark: return SectorClass::unavailable;
    case biosResult::idCrcError: return SectorClass::idError;
    case biosResult::dataCrcError: return SectorClass::dataError;
    default: return SectorClass::otherFault;
    }
}

std::string faultWords(std::uint8_t fault) {
    switch (fault) {
    case biosResult::ok: return "good";
    case biosResult::idCrcError: return "ID CRC error";
    case biosResult::dataCrcError: return "data CRC error";
    case biosResult::noData: return "not found";
    case biosResult::missingIdMark: return "no address mark";
    case biosResult::missingDataMark: return "no data field";
    default: return "fault";
    }
}

// Order and duplicates in the input do not matter: 7, 2, 1, 3, 2 gives "1-3,7", and an empty list
// gives an empty text.
std::string numberRanges(const std::vector<unsigned>& numbers) {
    std::vector<unsigned> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string text;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t last = i;
        while (last + 1 < sorted.size() && sorted[last + 1] == sorted[last] + 1) ++last;
        if (!text.empty()) text.push_back(',');
        text.append(std::to_string(sorted[i]));
        // A run of two is written "1,2"; the dash starts at three.
        if (last > i) text.append(last == i + 1 ? "," : "-").append(std::to_string(sorted[last]));
        i = last + 1;
    }
    return text;
}

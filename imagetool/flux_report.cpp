#include "imagetool/flux_report.h"

#include "host/model/n5200_layout.h"
#include "host/text/printed_text.h"
#include "imagetool/sector_faults.h"


namespace {

bool plainlyGood(const DecodedSector& sector) {
    return sector.merged.status == biosResult::ok && !sector.merged.deleted && sector.merged.goodCopies == sector.copies.size();
}

}  // namespace

std::string verdictText(const MergedSector& merged) {
    switch (merged.status) {
    case biosResult::ok: {
        std::string text = merged.deleted ? "deleted" : "good";
        if (merged.fromMajority) text += " by majority of bad copies";
        return text;
    }
    case biosResult::idCrcError: return "ID CRC error";
    case biosResult::dataCrcError: return merged.deleted ? "data CRC error, deleted" : "data CRC error";
    case biosResult::noData: return "never found";
    case biosResult::missingDataMark: return "no data field";
    default: return printed("status %02X", merged.status);
    }
}

std::string fluxTrackReport(const ImageFormat& image) {
    if (!image.decodedFromFlux()) return {};
    const DiskModel& disk = image.disk();
    std::string text = "cyl head recording found revolutions\n";
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const DecodedTrack* track = image.decodedTrack(cylinder, head);
            if (track == nullptr) continue;
            const char* recording = !track->recording                      ? "none"
                                    : *track->recording == Recording::Fm ? "FM"
                                                                         : "MFM";
            text += printed("%3u %4u %-9s %5zu %11u\n", cylinder, head, recording, track->sectors.size(),
                            track->revolutions);
            for (const DecodedSector& sector : track->sectors) {
                if (plainlyGood(sector)) continue;
                text += printed("         sector %u: %zu %s, %u good: ", sector.sector.record, sector.copies.size(),
                                sector.copies.size() == 1 ? "copy" : "copies", sector.merged.goodCopies);
                text += verdictText(sector.merged);
                if (!hasUsualId(sector.sector, cylinder, head))
                    text += printed(" (ID C%u H%u R%u N%u)", sector.sector.cylinder, sector.sector.head,
                                    sector.sector.record, sector.sector.sizeCode);
                text += "\n";
            }
            if (!track->recording || cylinder >= n5200::cylinders) continue;
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                bool found = false;
                for (const DecodedSector& sector : track->sectors)
                    found = found || (sector.sector.record == record && hasUsualId(sector.sector, cylinder, head));
                if (!found) text += printed("         sector %u: never found\n", record);
            }
        }
    }
    return text;
}

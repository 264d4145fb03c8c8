/*
 * Puts into words how the sectors of a flux image were read. eachSector pairs a track's decoded
 * sectors with their records in the disk model; fluxTrackReport prints those pairs that are not
 * plainly good, with verdictText for the wording, and fluxSectorNotes collects record numbers from
 * them. fluxConversionNotes adds up those notes over the whole disk. fluxMarksVerdict serves the
 * opposite case, a disk on which no track has a recording, and describes the flux itself.
 */
#include "imagetool/flux_report.h"

#include "host/model/n5200_layout.h"
#include "host/text/printed_text.h"
#include "imagetool/sector_faults.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Decides which sectors fluxTrackReport passes over in silence. One bad copy among three is enough
// to have a sector listed, even though its merged data is good, and so is a deleted-data mark.
bool plainlyGood(const DecodedSector& sector) {
    const SectorVerdict& merged = sector.merged;
    return merged.status == biosResult::ok && !merged.deleted && merged.goodCopies == sector.copies.size() &&
           !merged.goodCopiesDisagree && merged.decision == SectorDecision::copyReadRight;
}

// Each decoded sector of a track beside the sector it is in the disk.
template <typename Visit>
void eachSector(const ImageFormat& image, unsigned cylinder, unsigned head, Visit visit) {
    // The two lists are matched by position alone, so the decoder's order and the model's must
    // agree. Stopping at the shorter list keeps the index inside both.
    const DecodedTrack* track = image.decodedTrack(cylinder, head);
    const TrackRecord* sectors = image.disk().track(cylinder, head);
    if (track == nullptr || sectors == nullptr) return;
    const std::size_t count = std::min(track->sectors.size(), sectors->sectors.size());
    for (std::size_t at = 0; at < count; ++at) visit(track->sectors[at], sectors->sectors[at]);
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string verdictText(const SectorVerdict& merged, const SectorRecord& sector) {
    switch (merged.status) {
    case biosResult::ok: {
        std::string text = merged.deleted ? "deleted" : "good";
        switch (merged.decision) {
        case SectorDecision::majority: text += " by majority of bad copies"; break;
        case SectorDecision::combined: text += " by combining the revolutions"; break;
        case SectorDecision::behindBadId: text += ", read behind an ID read wrong"; break;
        case SectorDecision::repaired:
            // Without the details of the repair, the text stays at plain "good" or "deleted".
            if (merged.repaired) {
                const RepairedBit& bit = *merged.repaired;
                // bit.byte counts through the data and on into the two CRC bytes, so sector.data
                // must have its decoded length. With 256 bytes of data, byte 256 is the CRC's high
                // byte and 257 its low one: bit 3 of byte 256 is reported as bit 3 + 8 * (257 -
                // 256) = 11 of the CRC.
                text += bit.byte < sector.data.size()
                            ? printed(", repaired: bit %u of byte +%03zX put right from the CRC", bit.bit, bit.byte)
                            : printed(", repaired: bit %u of the recorded CRC put right",
                                      bit.bit + 8 * static_cast<unsigned>(sector.data.size() + 1 - bit.byte));
            }
            break;
        default: break;
        }
        // Here the disagreement was settled in favour of one copy; under dataCrcError below, the
        // same flag means that it was not.
        if (merged.goodCopiesDisagree) text += "; good copies disagree, and the revolutions side with this one";
        return text;
    }
    case biosResult::idCrcError: return "ID CRC error";
    case biosResult::dataCrcError: {
        std::string text = merged.deleted ? "data CRC error, deleted" : "data CRC error";
        // Disagreeing copies take precedence: a contradicted copy is mentioned only when that flag
        // is clear.
        if (merged.goodCopiesDisagree) text += "; good copies disagree, and nothing tells which is right";
        else if (merged.contradicted) text += "; a copy passed its CRC, but the other revolutions agree against it";
        return text;
    }
    case biosResult::noData: return "never found";
    case biosResult::missingDataMark: return "no data field";
    default: return printed("status %02X", merged.status);
    }
}

std::string fluxTrackReport(const ImageFormat& image) {
    if (!image.decodedFromFlux()) return {};
    const DiskModel& disk = image.disk();
    std::string text = "cyl head recording found revolutions\n";
    // Counted over the tracks and explained once at the end of the report.
    std::size_t fromIds = 0, unknown = 0;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const DecodedTrack* track = image.decodedTrack(cylinder, head);
            if (track == nullptr) continue;
            const char* recording = !track->recording                      ? "none"
                                    : *track->recording == Recording::Fm ? "FM"
                                                                         : "MFM";
            text += printed("%3u %4u %-9s %5zu %11u\n", cylinder, head, recording, track->sectors.size(),
                            track->revolutions);
            // Revolutions found from the IDs come first, so a track is counted once at most.
            // Tracks without a recording enter neither count.
            if (track->recording && track->revolutionsFromIds) ++fromIds;
            else if (track->recording && track->noIndex) ++unknown;
            eachSector(image, cylinder, head, [&](const DecodedSector& decoded, const SectorRecord& sector) {
                if (plainlyGood(decoded)) return;
                text += printed("         sector %u: %zu %s, %u good: ", sector.record, decoded.copies.size(),
                                decoded.copies.size() == 1 ? "copy" : "copies", decoded.merged.goodCopies);
                text += verdictText(decoded.merged, sector);
                // The line names the sector by its record number alone, so an ID that is unusual
                // for this track is spelled out in full.
                if (!hasUsualId(sector, cylinder, head))
                    text += printed(" (ID C%u H%u R%u N%u)", sector.cylinder, sector.head, sector.record, sector.sizeCode);
                text += "\n";
            });
            // Sectors can be missed only where some are expected: not on a track without a
            // recording, nor on a cylinder beyond the layout.
            if (!track->recording || cylinder >= n5200::cylinders) continue;
            const std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                const bool found = std::any_of(sectors.begin(), sectors.end(), [&](const SectorRecord& sector) {
                    // A sector 5 carrying an unusual ID does not stand in for the track's own
                    // sector 5, which is then listed as never found.
                    return sector.record == record && hasUsualId(sector, cylinder, head);
                });
                if (!found) text += printed("         sector %u: never found\n", record);
            }
        }
    }
    if (fromIds != 0)
        text += "no index pulses in " + plural(fromIds, "track", "tracks") +
                ": their revolutions were found from the ID fields coming round\n";
    if (unknown != 0)
        text += "no index pulses in " + plural(unknown, "track", "tracks") +
                ", and no ID field comes round: each was read as one revolution, its copies unmerged\n";
    return text;
}

std::string fluxMarksVerdict(const ImageFormat& image) {
    if (!image.decodedFromFlux()) return {};
    const DiskModel& disk = image.disk();
    // The rate most of the tracks' flux fits, the median cell of those.
    std::map<int, std::vector<double>> cellsBy;
    std::size_t tracks = 0;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const DecodedTrack* track = image.decodedTrack(cylinder, head);
            if (track == nullptr) continue;
            // A single track with a recording ends the search, since the verdict is about a disk
            // that has none.
            if (track->recording) return {};
            ++tracks;
            // Keys for the map: -1 for flux that fits neither recording, 0 for FM, 1 for MFM.
            // Tracks of the first kind have a vote too and can win the majority.
            const int shape = !track->fluxFits ? -1 : *track->fluxFits == Recording::Fm ? 0 : 1;
            cellsBy[shape].push_back(track->cellNanoseconds);
        }
    if (tracks == 0) return {};
    std::string text = "no FM or MFM marks at the N5200's rates";
    // On a tie the first, lowest key wins: no steady cell before FM, and FM before MFM.
    const auto most = std::max_element(cellsBy.begin(), cellsBy.end(), [](const auto& a, const auto& b) {
        return a.second.size() < b.second.size();
    });
    if (most->first < 0) return text + "; its flux shows no steady cell, as noise or an unformatted disk does";
    std::vector<double>& cells = most->second;
    // Puts the median in the middle place without sorting the rest, reordering the list as it does
    // so. Of an even number it takes the upper middle one: of four cells, the third smallest. The
    // list cannot be empty, as a key exists only once a cell was pushed.
    std::nth_element(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(cells.size() / 2), cells.end());
    const double cell = cells[cells.size() / 2];
    // A data bit takes two cells, and the cell is in nanoseconds: 2000 gives 1e6 / 4000 = 250 kbps
    // and 2.00 us.
    return text + printed("; its flux fits %s at %.0f kbps (cells of %.2f us)", most->first == 0 ? "FM" : "MFM",
                          1e6 / (2.0 * cell), cell / 1000.0);
}

FluxSectorNotes fluxSectorNotes(const ImageFormat& image, unsigned cylinder, unsigned head) {
    FluxSectorNotes notes;
    eachSector(image, cylinder, head, [&](const DecodedSector& decoded, const SectorRecord& sector) {
        // A repair counts only if the merge ended good. The two tests are independent, so a sector
        // may be in both lists.
        if (decoded.merged.status == biosResult::ok && decoded.merged.repaired) notes.repaired.push_back(sector.record);
        if (decoded.merged.goodCopiesDisagree) notes.goodCopiesDisagree.push_back(sector.record);
    });
    return notes;
}

std::string fluxConversionNotes(const ImageFormat& image) {
    if (!image.decodedFromFlux()) return {};
    std::size_t repaired = 0, disagree = 0;
    const DiskModel& disk = image.disk();
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const FluxSectorNotes notes = fluxSectorNotes(image, cylinder, head);
            repaired += notes.repaired.size();
            disagree += notes.goodCopiesDisagree.size();
        }
    // Each part brings its own leading comma, so either can follow the caller's sentence without
    // the other.
    std::string text;
    if (repaired != 0) text += ", " + plural(repaired, "sector", "sectors") + " repaired from the CRC";
    if (disagree != 0)
        text += ", " + plural(disagree, "sector", "sectors") + " whose good copies disagree";
    return text;
}

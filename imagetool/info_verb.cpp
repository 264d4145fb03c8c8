#include "imagetool/info_verb.h"

#include "host/formats/capture_quirks.h"
#include "host/model/n5200_layout.h"
#include "host/text/printed_text.h"
#include "imagetool/flux_report.h"
#include "imagetool/image_files.h"
#include "imagetool/sector_faults.h"
#include "imagetool/tool_command_line.h"

#include <vector>

namespace {

// One track as info sees it.
struct TrackSummary {
    unsigned cylinder = 0, head = 0;
    std::size_t sectors = 0;
    std::string density;  // FM, MFM, FM+MFM; empty for a blank track
    std::size_t size = 0; // bytes per sector; 0 when blank or mixed
    std::vector<unsigned> deleted, dataError, idError, unavailable, missing, unrecovered;
    std::vector<const SectorRecord*> otherFault, otherId;
};

struct DiskSummary {
    std::vector<TrackSummary> tracks;
    std::size_t sectors = 0, missing = 0, otherId = 0, unrecovered = 0;
    std::size_t counts[6] = {};  // by SectorClass
};

DiskSummary summarize(const DiskModel& disk) {
    DiskSummary summary;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const TrackRecord& track = *disk.track(cylinder, head);
            // Past the N5200's cylinders only tracks that hold something are worth a line.
            if (cylinder >= n5200::cylinders && track.sectors.empty()) continue;
            TrackSummary line;
            line.cylinder = cylinder;
            line.head = head;
            line.sectors = track.sectors.size();
            const bool fm = track.holds(Recording::Fm);
            const bool mfm = track.holds(Recording::Mfm);
            line.density = fm && mfm ? "FM+MFM" : fm ? "FM" : mfm ? "MFM" : "";
            if (!track.sectors.empty()) {
                line.size = std::size_t{128} << track.sectors.front().sizeCode;
                for (const SectorRecord& sector : track.sectors)
                    if (sector.sizeCode != track.sectors.front().sizeCode) line.size = 0;
            }
            for (const SectorRecord& sector : track.sectors) {
                ++summary.counts[static_cast<int>(classify(sector))];
                if (sector.deleted) line.deleted.push_back(sector.record);
                if (sector.dataLost) line.unrecovered.push_back(sector.record);
                switch (classify(sector)) {
                case SectorClass::unavailable: line.unavailable.push_back(sector.record); break;
                case SectorClass::idError: line.idError.push_back(sector.record); break;
                case SectorClass::dataError: line.dataError.push_back(sector.record); break;
                case SectorClass::otherFault: line.otherFault.push_back(&sector); break;
                default: break;
                }
                if (!hasUsualId(sector, cylinder, head)) line.otherId.push_back(&sector);
            }
            if (!track.sectors.empty() && cylinder < n5200::cylinders) {
                for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                    bool found = false;
                    for (const SectorRecord& sector : track.sectors)
                        found = found || (sector.record == record && hasUsualId(sector, cylinder, head));
                    if (!found) line.missing.push_back(record);
                }
            }
            summary.sectors += line.sectors;
            summary.missing += line.missing.size();
            summary.otherId += line.otherId.size();
            summary.unrecovered += line.unrecovered.size();
            summary.tracks.push_back(std::move(line));
        }
    }
    return summary;
}

std::string idText(const SectorRecord& sector) {
    return printed("C%u H%u R%u N%u", sector.cylinder, sector.head, sector.record, sector.sizeCode);
}

// notes: with otherLayout (the disk is no N5200 disk) what every track
// lacks of the N5200's sectors is left to the verdict.
std::string notes(const TrackSummary& track, bool otherLayout) {
    std::string text;
    auto add = [&text](const std::string& note) { text.append(text.empty() ? "" : "; ").append(note); };
    if (track.sectors == 0) add("not formatted");
    if (!track.deleted.empty()) add("deleted " + numberRanges(track.deleted));
    if (!track.dataError.empty()) add("data error " + numberRanges(track.dataError));
    if (!track.idError.empty()) add("ID error " + numberRanges(track.idError));
    if (!track.unavailable.empty()) add("unavailable " + numberRanges(track.unavailable));
    if (!track.unrecovered.empty()) add("no data recovered " + numberRanges(track.unrecovered));
    for (const SectorRecord* sector : track.otherFault) add(printed("fault %02X %u", sector->status, sector->record));
    if (otherLayout) return text;
    if (!track.missing.empty()) add("missing " + numberRanges(track.missing));
    for (const SectorRecord* sector : track.otherId) add("other ID " + idText(*sector));
    return text;
}

constexpr const char* classNames[6] = {"unavailable", "ID error", "data error", "other fault", "deleted", "good"};
// The order the summary line gives them in.
constexpr SectorClass summaryOrder[] = {SectorClass::good,    SectorClass::deleted,     SectorClass::dataError,
                                        SectorClass::idError, SectorClass::unavailable, SectorClass::otherFault};

std::string jsonNumbers(const std::vector<unsigned>& numbers) {
    std::string text = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) text.append(i == 0 ? "" : ",").append(std::to_string(numbers[i]));
    return text + "]";
}

// The status word a read of the sector gives and what it means, for a
// sector the viewer finds; faults first, then the mark.
std::string sectorStatus(const SectorRecord& sector) {
    const std::uint8_t fault = sector.status;
    if (fault == biosResult::ok) return "1000  deleted";
    std::string text = printed("%02X00  ", fault);
    switch (fault) {
    case biosResult::idCrcError: text += "ID CRC error"; break;
    case biosResult::dataCrcError: text += "data CRC error"; break;
    case biosResult::noData: text += "not found"; break;
    case biosResult::missingIdMark: text += "no address mark"; break;
    case biosResult::missingDataMark: text += "no data field"; break;
    default: text += "fault"; break;
    }
    if (sector.deleted) text += ", deleted";
    return text;
}

// Every N5200 sector that does not read plainly good, as C/H/R (a run of
// sectors of one track and status as R-R) with the status word a read
// gives it.
std::string sectorsNotGood(const DiskModel& disk) {
    std::string text;
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            const TrackRecord* track = disk.track(cylinder, head);
            const Recording recording = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
            std::vector<std::string> statuses(n5200::sectorsPerTrack + 1);
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                const SectorRecord* found = nullptr;
                if (track != nullptr)
                    for (const SectorRecord& sector : track->sectors)
                        if (found == nullptr && sector.record == record && sector.recording == recording &&
                            hasUsualId(sector, cylinder, head))
                            found = &sector;
                if (found == nullptr)
                    statuses[record] = track != nullptr && track->holds(recording) ? "C000  missing" : "E000  missing";
                else if (classify(*found) != SectorClass::good)
                    statuses[record] = sectorStatus(*found);
            }
            for (unsigned record = 1; record <= n5200::sectorsPerTrack;) {
                unsigned last = record;
                while (last < n5200::sectorsPerTrack && statuses[last + 1] == statuses[record]) ++last;
                if (!statuses[record].empty()) {
                    std::string address = printed("%u/%u/%u", cylinder, head, record);
                    if (last > record) address += printed("-%u", last);
                    text += printed("  %-10s ", address.c_str()) + statuses[record] + "\n";
                }
                record = last + 1;
            }
        }
    }
    return text;
}

std::string writeProtection(const ImageFormat& image) {
    if (!image.takesWrites()) return std::string("on (") + std::string(image.name()) + " images are read only)";
    return image.fileWriteProtected() ? "on" : "off";
}

constexpr const char* mfmLabelNote =
    "note: cylinder 0 head 0 holds 26 sectors of 128 bytes labelled MFM: the tool that wrote the image labels "
    "every track MFM; convert --fm-track0 writes them labelled FM\n";

}  // namespace

std::string infoText(const ImageFormat& image) {
    const DiskSummary summary = summarize(image.disk());
    std::string text;
    text.append("format: ").append(image.name()).push_back('\n');
    text.append("write protection: ").append(writeProtection(image)).push_back('\n');
    const std::string verdict = n5200LayoutVerdict(image.disk());
    if (!verdict.empty()) text.append(verdict).push_back('\n');
    if (fmTrackLabelledMfm(image.disk())) text.append(mfmLabelNote);
    text.append("cyl head density sectors  size  notes\n");
    for (const TrackSummary& track : summary.tracks) {
        const std::string size = track.size != 0 ? std::to_string(track.size) : track.sectors != 0 ? "mixed" : "-";
        std::string line = printed("%3u %4u %-7s %7zu %5s", track.cylinder, track.head,
                                   track.density.empty() ? "-" : track.density.c_str(), track.sectors, size.c_str());
        const std::string note = notes(track, !verdict.empty());
        if (!note.empty()) line.append("  ").append(note);
        text.append(line).push_back('\n');
    }
    text.append(printed("%zu sectors: ", summary.sectors));
    bool first = true;
    for (SectorClass sectorClass : summaryOrder) {
        const std::size_t count = summary.counts[static_cast<int>(sectorClass)];
        if (count == 0 && sectorClass != SectorClass::good) continue;
        text.append(first ? "" : ", ").append(std::to_string(count)).append(" ").append(
            classNames[static_cast<int>(sectorClass)]);
        first = false;
    }
    if (summary.missing != 0) text.append(printed("; %zu missing", summary.missing));
    if (summary.otherId != 0) text.append(printed("; %zu with another ID", summary.otherId));
    if (summary.unrecovered != 0) text.append(printed("; %zu with no data recovered", summary.unrecovered));
    text.push_back('\n');
    if (!verdict.empty()) return text;
    text.append(fluxTrackReport(image));
    const std::string notGood = sectorsNotGood(image.disk());
    text.append(notGood.empty() ? "every sector reads good\n" : "sectors that do not read plainly good:\n" + notGood);
    return text;
}

std::string infoJson(const ImageFormat& image) {
    const DiskSummary summary = summarize(image.disk());
    std::string text = "{\n";
    text.append("  \"format\": \"").append(image.name()).append("\",\n");
    text.append("  \"writeProtected\": ").append(image.fileWriteProtected() || !image.takesWrites() ? "true" : "false").append(",\n");
    if (fmTrackLabelledMfm(image.disk())) text.append("  \"fmTrackLabelledMfm\": true,\n");
    text.append("  \"tracks\": [\n");
    for (std::size_t i = 0; i < summary.tracks.size(); ++i) {
        const TrackSummary& track = summary.tracks[i];
        text.append(printed("    {\"cylinder\": %u, \"head\": %u, \"density\": ", track.cylinder, track.head));
        text.append(track.density.empty() ? "null" : "\"" + track.density + "\"");
        text.append(printed(", \"sectors\": %zu, \"size\": ", track.sectors));
        text.append(track.size != 0 ? std::to_string(track.size) : "null");
        text.append(", \"deleted\": ").append(jsonNumbers(track.deleted));
        text.append(", \"dataError\": ").append(jsonNumbers(track.dataError));
        text.append(", \"idError\": ").append(jsonNumbers(track.idError));
        text.append(", \"unavailable\": ").append(jsonNumbers(track.unavailable));
        text.append(", \"otherFault\": [");
        for (std::size_t k = 0; k < track.otherFault.size(); ++k)
            text.append(printed("%s{\"sector\": %u, \"status\": %u}", k == 0 ? "" : ", ", track.otherFault[k]->record,
                                track.otherFault[k]->status));
        text.append("], \"missing\": ").append(jsonNumbers(track.missing));
        if (!track.unrecovered.empty()) text.append(", \"noDataRecovered\": ").append(jsonNumbers(track.unrecovered));
        text.append(", \"otherId\": [");
        for (std::size_t k = 0; k < track.otherId.size(); ++k) {
            const SectorRecord& sector = *track.otherId[k];
            text.append(printed("%s{\"cylinder\": %u, \"head\": %u, \"sector\": %u, \"sizeCode\": %u}",
                                k == 0 ? "" : ", ", sector.cylinder, sector.head, sector.record, sector.sizeCode));
        }
        text.append("]}").append(i + 1 < summary.tracks.size() ? ",\n" : "\n");
    }
    text.append("  ],\n");
    text.append(printed("  \"summary\": {\"sectors\": %zu, \"good\": %zu, \"deleted\": %zu, \"dataError\": %zu, "
                        "\"idError\": %zu, \"unavailable\": %zu, \"otherFault\": %zu, \"missing\": %zu, "
                        "\"otherId\": %zu}\n",
                        summary.sectors, summary.counts[static_cast<int>(SectorClass::good)],
                        summary.counts[static_cast<int>(SectorClass::deleted)],
                        summary.counts[static_cast<int>(SectorClass::dataError)],
                        summary.counts[static_cast<int>(SectorClass::idError)],
                        summary.counts[static_cast<int>(SectorClass::unavailable)],
                        summary.counts[static_cast<int>(SectorClass::otherFault)], summary.missing,
                        summary.otherId));
    text.append("}\n");
    return text;
}

int runInfo(const ToolCommand& command, std::ostream& out) {
    const LoadedImage image = loadImage(command.operands[0]);
    out << (command.json ? infoJson(*image.format) : infoText(*image.format));
    return 0;
}

#include "imagetool/info_verb.h"

#include "imagetool/flux_report.h"
#include "imagetool/image_files.h"
#include "imagetool/sector_faults.h"
#include "imagetool/tool_command_line.h"

#include <cstdio>
#include <vector>

namespace {

std::string printed(const char* format, auto... values) {
    char text[400];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// One track as info sees it.
struct TrackSummary {
    unsigned cylinder = 0, head = 0;
    std::size_t sectors = 0;
    std::string density;  // FM, MFM, FM+MFM; empty for a blank track
    std::size_t size = 0; // bytes per sector; 0 when blank or mixed
    std::vector<unsigned> deleted, dataError, idError, unavailable, missing;
    std::vector<const SectorRecord*> otherFault, otherId;
};

struct DiskSummary {
    std::vector<TrackSummary> tracks;
    std::size_t sectors = 0, missing = 0, otherId = 0;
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
                if (carriesDeletedMark(sector)) line.deleted.push_back(sector.record);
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
            summary.tracks.push_back(std::move(line));
        }
    }
    return summary;
}

std::string idText(const SectorRecord& sector) {
    return printed("C%u H%u R%u N%u", sector.cylinder, sector.head, sector.record, sector.sizeCode);
}

std::string notes(const TrackSummary& track) {
    std::string text;
    auto add = [&text](const std::string& note) { text.append(text.empty() ? "" : "; ").append(note); };
    if (track.sectors == 0) add("not formatted");
    if (!track.deleted.empty()) add("deleted " + numberRanges(track.deleted));
    if (!track.dataError.empty()) add("data error " + numberRanges(track.dataError));
    if (!track.idError.empty()) add("ID error " + numberRanges(track.idError));
    if (!track.unavailable.empty()) add("unavailable " + numberRanges(track.unavailable));
    for (const SectorRecord* sector : track.otherFault) add(printed("fault %02X %u", sector->status, sector->record));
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

}  // namespace

std::string infoText(const ImageFormat& image) {
    const DiskSummary summary = summarize(image.disk());
    std::string text;
    text.append("format: ").append(image.name()).push_back('\n');
    text.append("write protection: ").append(image.writeProtected() ? "on" : "off").push_back('\n');
    text.append("cyl head density sectors  size  notes\n");
    for (const TrackSummary& track : summary.tracks) {
        const std::string size = track.size != 0 ? std::to_string(track.size) : track.sectors != 0 ? "mixed" : "-";
        std::string line = printed("%3u %4u %-7s %7zu %5s", track.cylinder, track.head,
                                   track.density.empty() ? "-" : track.density.c_str(), track.sectors, size.c_str());
        const std::string note = notes(track);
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
    text.push_back('\n');
    text.append(fluxTrackReport(image));
    return text;
}

std::string infoJson(const ImageFormat& image) {
    const DiskSummary summary = summarize(image.disk());
    std::string text = "{\n";
    text.append("  \"format\": \"").append(image.name()).append("\",\n");
    text.append("  \"writeProtected\": ").append(image.writeProtected() ? "true" : "false").append(",\n");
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

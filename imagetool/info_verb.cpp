/*
 * Builds the report on a disk image, as text or as JSON, from a single loaded image. summarize
 * walks the disk model once and gathers per-track lists and disk-wide counts; infoText and
 * infoJson both format that summary, so the figures of the two agree. A verdict that the disk is
 * not laid out for the N5200 steers the rest: the text then shows runs of track layouts instead of
 * the track table, and nothing is counted as missing. For an N5200 disk, placeOf judges each
 * expected sector place, both for the counts and for the closing list of sectors that do not read
 * plainly good. The summary points into the disk model, so the image must outlive it.
 */
#include "imagetool/info_verb.h"

#include "host/formats/capture_quirks.h"
#include "host/model/n5200_layout.h"
#include "host/model/track_runs.h"
#include "host/text/printed_text.h"
#include "imagetool/flux_report.h"
#include "imagetool/image_files.h"
#include "imagetool/sector_faults.h"
#include "imagetool/tool_command_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// One track as info sees it.
struct TrackSummary {
    unsigned cylinder = 0, head = 0;
    // False for a track the image does not hold; true with no sectors means a track that is held
    // but not formatted.
    bool inImage = true;
    std::size_t sectors = 0;
    std::string density;  // FM, MFM, FM+MFM; empty for a blank track
    std::optional<std::uint8_t> sizeCode;  // N of every sector; none when blank or mixed
    // R numbers in the order the track holds its sectors, except missing, which runs upward from
    // 1. The lists overlap: a deleted sector with a data error stands in both deleted and
    // dataError.
    std::vector<unsigned> deleted, dataError, idError, unavailable, missing, unrecovered;
    // Pointers to the disk model's own sectors, kept because the notes need more than R, such as
    // the status or the whole ID. They are good only while the disk lives and its tracks are
    // unchanged.
    std::vector<const SectorRecord*> otherFault, otherId;
};

// What an N5200 sector place of the disk comes to: what the closing list
// says of it, and which count of the summary holds it.
enum class PlaceCount { none, missing, notFormatted, notInImage };
struct Place {
    std::string status;  // the status word and its meaning; empty when it reads plainly good
    // A faulty or deleted sector that was found stays at none, though it has a status: it is
    // already counted by its class.
    PlaceCount count = PlaceCount::none;
};

// The counts by class cover every sector on the disk, since the tracks left out of the list have
// none. The figures for missing, other ID, not formatted and not in the image stay 0 when there is
// a verdict.
struct DiskSummary {
    // Empty for an N5200 disk, else the line that refuses it; then nothing
    // is weighed against the N5200's layout.
    std::string verdict;
    std::vector<TrackSummary> tracks;
    // notFormatted and notInImage count sector places, not tracks: one unformatted track adds
    // n5200::sectorsPerTrack to the first.
    std::size_t sectors = 0, missing = 0, otherId = 0, notFormatted = 0, notInImage = 0;
    // Each sector adds to one slot only, so the slots add up to sectors.
    std::size_t counts[sectorClassCount] = {};  // by SectorClass
};

// The status word a read of the sector gives and what it means, for a
// sector the viewer finds; faults first, then the mark, then what the
// image lost of it.
std::string sectorStatus(const SectorRecord& sector) {
    const std::uint8_t fault = sector.status;
    std::string text = printed("%02X00  ", sector.readResult());
    if (fault != biosResult::ok) text += faultWords(fault) + (sector.deleted ? ", deleted" : "");
    else if (sector.deleted) text += "deleted";
    // The comma is needed only when a fault or the mark came before. A deleted sector without a
    // fault whose data is lost gives "deleted, no data recovered"; without the mark it gives just
    // "no data recovered".
    if (sector.dataLost) text += fault == biosResult::ok && !sector.deleted ? "no data recovered" : ", no data recovered";
    return text;
}

// Sector R of the N5200 layout on the track, as a read of it goes.
Place placeOf(const TrackRecord& track, unsigned cylinder, unsigned head, unsigned record) {
    // Asked before the check for an empty track, so that a track the image does not hold is not
    // called unformatted.
    if (!track.inImage()) return {"E000  not in the image", PlaceCount::notInImage};
    if (track.sectors.empty()) return {"E000  not formatted", PlaceCount::notFormatted};
    // The first sector that fits the place decides; a later one with the same R on this track is
    // not looked at.
    for (const SectorRecord& sector : track.sectors) {
        if (sector.record != record || !isN5200Sector(sector, cylinder, head)) continue;
        // The empty status is what sectorsNotGood takes as good, so a good sector must not get any
        // words here.
        if (classify(sector) == SectorClass::good) return {};
        return {sectorStatus(sector), PlaceCount::none};
    }
    // A track the controller cannot read in this density shows no ID field at all.
    const Recording recording = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
    // With at least one sector in the recording the N5200 expects here, the place gives C000. A
    // track that should be FM but holds only MFM sectors gives E000.
    return {track.holds(recording) ? "C000  missing" : "E000  missing", PlaceCount::missing};
}

// The bytes of a sector of size code N; none past N=8, which no sector
// has (a misread ID of flux may say N=200).
std::optional<std::size_t> sectorSize(std::uint8_t sizeCode) {
    if (sizeCode > 8) return std::nullopt;
    // N=0 is 128 bytes, N=2 is 512 and N=8 is 32768. The limit above also keeps the shift within
    // the width of size_t, past which it would be undefined.
    return std::size_t{128} << sizeCode;
}

// Keeps pointers to sectors of the disk in what it returns, so the disk must not be a temporary.
DiskSummary summarize(const DiskModel& disk) {
    DiskSummary summary;
    summary.verdict = n5200LayoutVerdict(disk);
    const bool n5200 = summary.verdict.empty();
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            // The loops stay within the disk's own cylinders and heads, so the pointer is used
            // unchecked; sectorsNotGood goes by the N5200's bounds instead and has to check for
            // null.
            const TrackRecord& track = *disk.track(cylinder, head);
            // Past the N5200's cylinders, and on a disk of another layout,
            // only tracks the image holds are worth a line.
            if ((cylinder >= n5200::cylinders || !n5200) && track.sectors.empty()) continue;
            TrackSummary line;
            line.cylinder = cylinder;
            line.head = head;
            line.inImage = track.inImage();
            line.sectors = track.sectors.size();
            const bool fm = track.holds(Recording::Fm);
            const bool mfm = track.holds(Recording::Mfm);
            line.density = fm && mfm ? "FM+MFM" : fm ? "FM" : mfm ? "MFM" : "";
            if (!track.sectors.empty()) {
                line.sizeCode = track.sectors.front().sizeCode;
                // Each sector is compared with the first one, not with line.sizeCode, which may
                // already be reset. Once reset it stays empty: sizes 1, 2, 1 end as mixed.
                for (const SectorRecord& sector : track.sectors)
                    if (sector.sizeCode != track.sectors.front().sizeCode) line.sizeCode.reset();
            }
            for (const SectorRecord& sector : track.sectors) {
                // The class is a single choice per sector, while the lists below take a sector
                // under each heading that fits. A track's lists can therefore hold more entries
                // than the counts by class suggest.
                ++summary.counts[static_cast<int>(classify(sector))];
                if (sector.deleted) line.deleted.push_back(sector.record);
                if (sector.dataLost) line.unrecovered.push_back(sector.record);
                switch (sector.status) {
                case biosResult::ok: break;
                case biosResult::missingDataMark: line.unavailable.push_back(sector.record); break;
                case biosResult::idCrcError: line.idError.push_back(sector.record); break;
                case biosResult::dataCrcError: line.dataError.push_back(sector.record); break;
                default: line.otherFault.push_back(&sector); break;
                }
                if (n5200 && !hasUsualId(sector, cylinder, head)) line.otherId.push_back(&sector);
            }
            if (n5200 && cylinder < n5200::cylinders) {
                // Walks the places the N5200 expects, not the sectors found, since a missing
                // sector has no record to meet. Only missing places are listed per track; the
                // other two kinds hold for the whole track and go straight to the disk's counts.
                for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                    switch (placeOf(track, cylinder, head, record).count) {
                    case PlaceCount::missing: line.missing.push_back(record); break;
                    case PlaceCount::notFormatted: ++summary.notFormatted; break;
                    case PlaceCount::notInImage: ++summary.notInImage; break;
                    case PlaceCount::none: break;
                    }
                }
            }
            // The sums are taken before the line is moved into the list, as the moved-from vectors
            // can no longer be relied on for their sizes.
            summary.sectors += line.sectors;
            summary.missing += line.missing.size();
            summary.otherId += line.otherId.size();
            summary.tracks.push_back(std::move(line));
        }
    }
    return summary;
}

// Gives the ID as the sector carries it, which need not match the track it was found on.
std::string idText(const SectorRecord& sector) {
    return printed("C%u H%u R%u N%u", sector.cylinder, sector.head, sector.record, sector.sizeCode);
}

std::string notes(const TrackSummary& track) {
    std::string text;
    auto add = [&text](const std::string& note) { text.append(text.empty() ? "" : "; ").append(note); };
    // Right only because trackTable deals with tracks the image does not hold before it asks for
    // notes; they would otherwise read as unformatted.
    if (track.sectors == 0) add("not formatted");
    if (!track.deleted.empty()) add("deleted " + numberRanges(track.deleted));
    if (!track.dataError.empty()) add("data error " + numberRanges(track.dataError));
    if (!track.idError.empty()) add("ID error " + numberRanges(track.idError));
    if (!track.unavailable.empty()) add("unavailable " + numberRanges(track.unavailable));
    if (!track.unrecovered.empty()) add("no data recovered " + numberRanges(track.unrecovered));
    // The status is in hex and R in decimal: status 0x2A on sector 5 would read "fault 2A 5".
    for (const SectorRecord* sector : track.otherFault) add(printed("fault %02X %u", sector->status, sector->record));
    if (!track.missing.empty()) add("missing " + numberRanges(track.missing));
    for (const SectorRecord* sector : track.otherId) add("other ID " + idText(*sector));
    return text;
}

// Indexed by the number of the SectorClass, so the names must stay in the order of that enum. The
// order of printing is set apart from it, by summaryOrder.
constexpr const char* classNames[sectorClassCount] = {"unavailable",     "ID error",    "data error", "no data recovered",
                                                      "other fault",     "deleted",     "good"};
// The order the summary line gives them in.
constexpr SectorClass summaryOrder[] = {SectorClass::good,        SectorClass::deleted,     SectorClass::dataError,
                                        SectorClass::idError,     SectorClass::unavailable, SectorClass::unrecovered,
                                        SectorClass::otherFault};

std::size_t countOf(const DiskSummary& summary, SectorClass sectorClass) {
    return summary.counts[static_cast<int>(sectorClass)];
}

// An empty list gives "[]", not null, so the field is an array in either case.
std::string jsonNumbers(const std::vector<unsigned>& numbers) {
    std::string text = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) text.append(i == 0 ? "" : ",").append(std::to_string(numbers[i]));
    return text + "]";
}

// A JSON string of text that holds no quote, backslash or control character.
std::string jsonText(const std::string& text) { return text.empty() ? "null" : "\"" + text + "\""; }

// Every N5200 sector place that does not read plainly good, as C/H/R with
// the status word a read gives it: a run of sectors of one track as R-R,
// a run of whole tracks as C/H/R-C/H/R.
std::string sectorsNotGood(const DiskModel& disk) {
    // first and last are R numbers: first on the starting track, last on the ending one. A run
    // over several tracks always goes from 1 to n5200::sectorsPerTrack.
    struct Line {
        unsigned cylinder, head, first, lastCylinder, lastHead, last;
        std::string status;
    };
    std::vector<Line> lines;
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            const TrackRecord* track = disk.track(cylinder, head);
            // One slot more than there are sectors, so that R, which starts at 1, is the index;
            // slot 0 is not used.
            std::vector<std::string> statuses(n5200::sectorsPerTrack + 1);
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record)
                statuses[record] = track != nullptr ? placeOf(*track, cylinder, head, record).status
                                                    : "E000  not in the image";
            // Has no step of its own: both ways through the body set record to last + 1. As last
            // is never below record, the loop moves on each time.
            for (unsigned record = 1; record <= n5200::sectorsPerTrack;) {
                unsigned last = record;
                while (last < n5200::sectorsPerTrack && statuses[last + 1] == statuses[record]) ++last;
                // A run of good sectors adds no line. A good track thus leaves a gap in the track
                // numbers, and the bad tracks on its two sides are not joined.
                if (statuses[record].empty()) {
                    record = last + 1;
                    continue;
                }
                const bool wholeTrack = record == 1 && last == n5200::sectorsPerTrack;
                Line* previous = lines.empty() ? nullptr : &lines.back();
                // Tracks are numbered in one row, as cylinder times heads plus head. With two
                // heads, 3/1 is 7 and 4/0 is 8, so the second follows the first. The previous line
                // must itself cover whole tracks, or the joined address would claim sectors that
                // it does not hold.
                const bool follows = previous != nullptr && previous->first == 1 &&
                                     previous->last == n5200::sectorsPerTrack &&
                                     previous->lastCylinder * n5200::heads + previous->lastHead + 1 ==
                                         cylinder * n5200::heads + head;
                // Only the end of the earlier line moves; its first and last sector already fit a
                // whole track. The pointer is taken afresh for each run, because adding a line may
                // move the others.
                if (wholeTrack && follows && previous->status == statuses[record]) {
                    previous->lastCylinder = cylinder;
                    previous->lastHead = head;
                } else {
                    lines.push_back({cylinder, head, record, cylinder, head, last, statuses[record]});
                }
                record = last + 1;
            }
        }
    }
    std::string text;
    for (const Line& line : lines) {
        std::string address = printed("%u/%u/%u", line.cylinder, line.head, line.first);
        // Sectors 4 to 9 of one track read "3/0/4-9", a single one "3/0/4", while a run over
        // tracks names cylinder, head and sector at both ends. An address longer than ten
        // characters pushes its status to the right and is not cut.
        if (line.lastCylinder != line.cylinder || line.lastHead != line.head)
            address += printed("-%u/%u/%u", line.lastCylinder, line.lastHead, line.last);
        else if (line.last > line.first)
            address += printed("-%u", line.last);
        text += printed("  %-10s ", address.c_str()) + line.status + "\n";
    }
    return text;
}

std::string writeProtection(const ImageFormat& image) {
    // A format that takes no writes comes first: it reads as on whatever the file's own protection
    // says.
    if (!image.takesWrites()) return std::string("on (") + std::string(image.name()) + " images are read only)";
    return image.fileWriteProtected() ? "on" : "off";
}

constexpr const char* mfmLabelNote =
    "note: cylinder 0 head 0 holds 26 sectors of 128 bytes labelled MFM: the tool that wrote the image labels "
    "every track MFM; convert --fm-track0 writes them labelled FM\n";

// The tracks of an N5200 disk, one line each; a run of tracks the image
// does not hold is one line.
std::string trackTable(const DiskSummary& summary) {
    std::string text = "cyl head density sectors  size  notes\n";
    for (std::size_t at = 0; at < summary.tracks.size(); ++at) {
        const TrackSummary& track = summary.tracks[at];
        if (!track.inImage) {
            TrackRun run{track.cylinder, track.head, track.cylinder, track.head};
            // Leaves at on the last track of the run, so the outer loop goes on with the track
            // after it. The run is made from listed tracks, one after the other.
            while (at + 1 < summary.tracks.size() && !summary.tracks[at + 1].inImage) {
                ++at;
                run.lastCylinder = summary.tracks[at].cylinder;
                run.lastHead = summary.tracks[at].head;
            }
            text.append(notInImageText(run, n5200::heads)).push_back('\n');
            continue;
        }
        // Three cases have no plain byte count: "-" for no sectors, "mixed" for differing sizes,
        // and the bare code for an N past 8, as in "N=200". N=3 gives 1024.
        std::string size = track.sectors != 0 ? "mixed" : "-";
        if (track.sizeCode) {
            const std::optional<std::size_t> bytes = sectorSize(*track.sizeCode);
            size = bytes ? std::to_string(*bytes) : printed("N=%u", unsigned{*track.sizeCode});
        }
        std::string line = printed("%3u %4u %-7s %7zu %5s", track.cylinder, track.head,
                                   track.density.empty() ? "-" : track.density.c_str(), track.sectors, size.c_str());
        const std::string note = notes(track);
        if (!note.empty()) line.append("  ").append(note);
        text.append(line).push_back('\n');
    }
    return text;
}

// The tracks of a disk of another layout: each run of tracks of one layout
// as C/H-C/H and that layout.
std::string layoutTable(const DiskModel& disk) {
    std::string text = "tracks      layout\n";
    std::string runLayout;
    unsigned firstCylinder = 0, firstHead = 0, lastCylinder = 0, lastHead = 0;
    // Writes out the run gathered so far. An empty layout stands both for no run yet and for
    // tracks the image does not hold, and neither gets a line.
    auto flush = [&] {
        if (runLayout.empty()) return;
        std::string tracks = printed("%u/%u", firstCylinder, firstHead);
        if (lastCylinder != firstCylinder || lastHead != firstHead) tracks += printed("-%u/%u", lastCylinder, lastHead);
        text += printed("  %-9s ", tracks.c_str()) + runLayout + "\n";
    };
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const TrackRecord& track = *disk.track(cylinder, head);
            const std::string layout = !track.inImage()       ? std::string()
                                       : track.sectors.empty() ? std::string("not formatted")
                                                               : sectorLayoutText(sectorLayout(track, cylinder, head));
            // The track that comes after the last one: the next head, or head 0 of the next
            // cylinder after the last head. With two heads, 5/0 comes after 4/1.
            const bool next = lastHead + 1 == disk.heads() ? cylinder == lastCylinder + 1 && head == 0
                                                           : cylinder == lastCylinder && head == lastHead + 1;
            // An empty layout must not extend a run: the start values would otherwise let it join
            // a run that does not exist.
            if (layout == runLayout && next && !layout.empty()) {
                lastCylinder = cylinder;
                lastHead = head;
                continue;
            }
            flush();
            runLayout = layout;
            firstCylinder = lastCylinder = cylinder;
            firstHead = lastHead = head;
        }
    }
    // A run is otherwise written only when a differing track comes, so the last one is still
    // waiting here.
    flush();
    return text;
}

std::string summaryLine(const DiskSummary& summary) {
    std::string text = printed("%zu sectors: ", summary.sectors);
    bool first = true;
    for (SectorClass sectorClass : summaryOrder) {
        const std::size_t count = countOf(summary, sectorClass);
        // Good is given even at 0, so a wholly bad disk says so: "12 sectors: 0 good, 12 data
        // error". Other classes without sectors are left out.
        if (count == 0 && sectorClass != SectorClass::good) continue;
        text.append(first ? "" : ", ").append(std::to_string(count)).append(" ").append(
            classNames[static_cast<int>(sectorClass)]);
        first = false;
    }
    // These follow semicolons because they are no share of the total: missing places have no
    // sector to count, and a sector with another ID is already counted in its class.
    if (summary.missing != 0) text.append(printed("; %zu missing", summary.missing));
    if (summary.otherId != 0) text.append(printed("; %zu with another ID", summary.otherId));
    if (summary.notFormatted != 0) text.append(printed("; %zu not formatted", summary.notFormatted));
    if (summary.notInImage != 0) text.append(printed("; %zu not in the image", summary.notInImage));
    return text + "\n";
}

}  // namespace

std::string infoText(const ImageFormat& image) {
    // Holds pointers into image.disk(), which is why the image is only borrowed and everything is
    // formatted before returning.
    const DiskSummary summary = summarize(image.disk());
    std::string text;
    text.append("format: ").append(image.name()).push_back('\n');
    text.append("write protection: ").append(writeProtection(image)).push_back('\n');
    if (!summary.verdict.empty()) {
        // Only the disk's own layout: nothing it lacks of the N5200's.
        text.append(summary.verdict).push_back('\n');
        if (const std::string marks = fluxMarksVerdict(image); !marks.empty()) text.append(marks).push_back('\n');
        return text + layoutTable(image.disk()) + summaryLine(summary);
    }
    if (fmTrackLabelledMfm(image.disk())) text.append(mfmLabelNote);
    text += trackTable(summary) + summaryLine(summary);
    text.append(fluxTrackReport(image));
    // Weighs only the N5200's own places, so tracks past its cylinders can show faults in the
    // table above and still leave this list empty.
    const std::string notGood = sectorsNotGood(image.disk());
    text.append(notGood.empty() ? "every sector reads good\n" : "sectors that do not read plainly good:\n" + notGood);
    return text;
}

// Builds the JSON by hand. The format name and the flux marks go in without escaping, so they must
// hold no quote, backslash or control character. Unlike the text, it keeps one shape for any
// layout: with a verdict the N5200 counts are simply 0.
std::string infoJson(const ImageFormat& image) {
    const DiskSummary summary = summarize(image.disk());
    std::string text = "{\n";
    text.append("  \"format\": \"").append(image.name()).append("\",\n");
    // One flag for both causes that the text tells apart: a protected file and a format that takes
    // no writes.
    text.append("  \"writeProtected\": ").append(image.fileWriteProtected() || !image.takesWrites() ? "true" : "false").append(",\n");
    text.append("  \"verdict\": ").append(jsonText(summary.verdict)).append(",\n");
    // This key and fluxMarks appear only when they apply, so a reader must take their absence as
    // no.
    if (fmTrackLabelledMfm(image.disk())) text.append("  \"fmTrackLabelledMfm\": true,\n");
    if (const std::string marks = fluxMarksVerdict(image); !marks.empty())
        text.append("  \"fluxMarks\": \"").append(marks).append("\",\n");
    text.append("  \"tracks\": [\n");
    for (std::size_t i = 0; i < summary.tracks.size(); ++i) {
        const TrackSummary& track = summary.tracks[i];
        text.append(printed("    {\"cylinder\": %u, \"head\": %u, \"inImage\": %s, \"density\": ", track.cylinder,
                            track.head, track.inImage ? "true" : "false"));
        text.append(track.density.empty() ? "null" : "\"" + track.density + "\"");
        text.append(printed(", \"sectors\": %zu, \"size\": ", track.sectors));
        // Null stands for a blank track, mixed sizes and an N past 8 alike; the sector count tells
        // the first from the others.
        const std::optional<std::size_t> bytes = track.sizeCode ? sectorSize(*track.sizeCode) : std::nullopt;
        text.append(bytes ? std::to_string(*bytes) : "null");
        text.append(", \"deleted\": ").append(jsonNumbers(track.deleted));
        text.append(", \"dataError\": ").append(jsonNumbers(track.dataError));
        text.append(", \"idError\": ").append(jsonNumbers(track.idError));
        text.append(", \"unavailable\": ").append(jsonNumbers(track.unavailable));
        text.append(", \"otherFault\": [");
        // The status is a decimal number here, where the text has hex: 0x2A comes out as 42.
        for (std::size_t k = 0; k < track.otherFault.size(); ++k)
            text.append(printed("%s{\"sector\": %u, \"status\": %u}", k == 0 ? "" : ", ", track.otherFault[k]->record,
                                track.otherFault[k]->status));
        text.append("], \"missing\": ").append(jsonNumbers(track.missing));
        text.append(", \"noDataRecovered\": ").append(jsonNumbers(track.unrecovered));
        const FluxSectorNotes flux = fluxSectorNotes(image, track.cylinder, track.head);
        // Left out when empty, as is goodCopiesDisagree, unlike the lists above, which are written
        // even then.
        if (!flux.repaired.empty()) text.append(", \"repaired\": ").append(jsonNumbers(flux.repaired));
        if (!flux.goodCopiesDisagree.empty())
            text.append(", \"goodCopiesDisagree\": ").append(jsonNumbers(flux.goodCopiesDisagree));
        text.append(", \"otherId\": [");
        for (std::size_t k = 0; k < track.otherId.size(); ++k) {
            const SectorRecord& sector = *track.otherId[k];
            text.append(printed("%s{\"cylinder\": %u, \"head\": %u, \"sector\": %u, \"sizeCode\": %u}",
                                k == 0 ? "" : ", ", sector.cylinder, sector.head, sector.record, sector.sizeCode));
        }
        // JSON allows no comma after the last element, so only the tracks before it get one.
        text.append("]}").append(i + 1 < summary.tracks.size() ? ",\n" : "\n");
    }
    text.append("  ],\n");
    // The arguments must keep the order of the keys: all are size_t, so two swapped ones would
    // still compile and print under the wrong names.
    text.append(printed("  \"summary\": {\"sectors\": %zu, \"good\": %zu, \"deleted\": %zu, \"dataError\": %zu, "
                        "\"idError\": %zu, \"unavailable\": %zu, \"noDataRecovered\": %zu, \"otherFault\": %zu, "
                        "\"missing\": %zu, \"otherId\": %zu, \"notFormatted\": %zu, \"notInImage\": %zu}\n",
                        summary.sectors, countOf(summary, SectorClass::good), countOf(summary, SectorClass::deleted),
                        countOf(summary, SectorClass::dataError), countOf(summary, SectorClass::idError),
                        countOf(summary, SectorClass::unavailable), countOf(summary, SectorClass::unrecovered),
                        countOf(summary, SectorClass::otherFault), summary.missing, summary.otherId,
                        summary.notFormatted, summary.notInImage));
    text.append("}\n");
    return text;
}

// The image, and with it the shared lock on its file, is kept until the report is written. The
// whole text is made first, so an exception on the way leaves nothing half written to out. Bad
// sectors do not change the status: a report that could be made returns 0, and a failed load
// leaves by exception for runImageTool to report.
int runInfo(const ToolCommand& command, std::ostream& out) {
    const LoadedImage image = loadImage(command.operands[0]);
    out << (command.json ? infoJson(*image.format) : infoText(*image.format));
    return 0;
}

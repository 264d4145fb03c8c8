/*
 * Compares two disks sector by sector and prints what differs. On each track, sectors are paired
 * by their ID, a repeated ID by its turn; each pair is then compared property by property, and a
 * sector without a partner is reported as held by one side only. The findings are sorted by track
 * and sector, and the printing code relies on that order to count sectors instead of differences.
 */
#include "imagetool/diff_verb.h"

#include "host/text/printable_text.h"
#include "host/text/printed_text.h"
#include "imagetool/image_files.h"
#include "imagetool/sector_faults.h"
#include "imagetool/tool_command_line.h"

#include <algorithm>

namespace {

// The size code is part of the match, so a sector whose N alone changed is not compared but shows
// up as "only in A" and "only in B".
bool sameId(const SectorRecord& a, const SectorRecord& b) {
    return a.cylinder == b.cylinder && a.head == b.head && a.record == b.record && a.sizeCode == b.sizeCode;
}

// The how-manieth sector with this ID the track holds before index: a
// track may carry the same ID twice, and then the first meets the first.
std::size_t occurrence(const std::vector<SectorRecord>& sectors, std::size_t index) {
    std::size_t count = 0;
    for (std::size_t before = 0; before < index; ++before) count += sameId(sectors[before], sectors[index]) ? 1 : 0;
    return count;
}

// Finds the sector whose ID matches and that has wanted earlier matches before it. If A holds an
// ID twice and B once, A's second asks with wanted 1, passes B's only match and gets null, so it
// is reported as "only in A".
const SectorRecord* counterpart(const std::vector<SectorRecord>& sectors, const SectorRecord& sector,
                                std::size_t wanted) {
    for (const SectorRecord& other : sectors) {
        if (!sameId(other, sector)) continue;
        if (wanted == 0) return &other;
        --wanted;
    }
    return nullptr;
}

// Empty when C, H and N are what the N5200 layout expects on this track. R is left out because the
// report has its own column for it.
std::string idSuffix(const SectorRecord& sector, unsigned cylinder, unsigned head) {
    if (sector.cylinder == cylinder && sector.head == head && sector.sizeCode == n5200::sizeCode(cylinder, head))
        return "";
    return printed(" (ID C%u H%u N%u)", sector.cylinder, sector.head, sector.sizeCode);
}

// A sector's fault in words, with the status word a read of it gives.
std::string statusWords(std::uint8_t fault) { return faultWords(fault) + printed(" (%02X00)", fault); }

// Each property that differs adds its own entry, so one sector can give several. The order
// matters: density, mark and status are reported before the returns that skip the data, so a data
// field missing on one side still shows as a status change.
void compareSectors(unsigned cylinder, unsigned head, const SectorRecord& a, const SectorRecord& b,
                    std::vector<SectorDifference>& found) {
    auto add = [&](const std::string& what) {
        found.push_back({cylinder, head, a.record, what + idSuffix(a, cylinder, head)});
    };
    if (a.recording != b.recording)
        add(std::string("density: ") + (a.recording == Recording::Fm ? "FM -> MFM" : "MFM -> FM"));
    if (a.deleted != b.deleted)
        add(std::string("mark: ") + (a.deleted ? "deleted -> none" : "none -> deleted"));
    if (a.status != b.status) add("status: " + statusWords(a.status) + " -> " + statusWords(b.status));
    // Where either has no data field there is nothing to hold against the
    // other, nor where a capture tool put filler in place of the data.
    if (a.status == biosResult::missingDataMark || b.status == biosResult::missingDataMark) return;
    if (a.dataLost != b.dataLost)
        add(std::string("data: ") + (a.dataLost ? "no data recovered -> recovered" : "recovered -> no data recovered"));
    // Filler must not be compared with real bytes. A change in dataLost itself has been reported
    // just above.
    if (a.dataLost || b.dataLost) return;
    if (a.data == b.data) return;
    const std::size_t length = std::min(a.data.size(), b.data.size());
    // Until a difference turns up, first holds length, which no index in the loop can reach.
    std::size_t first = length;
    std::size_t count = 0;
    for (std::size_t at = 0; at < length; ++at) {
        if (a.data[at] == b.data[at]) continue;
        if (first == length) first = at;
        ++count;
    }
    // Gives the first differing offset and the count over the whole common length; the bytes
    // counted need not be adjacent.
    if (count > 0)
        add(printed("data at 0x%03zX: %02X -> %02X (%zu byte%s)", first, a.data[first], b.data[first], count,
                    count == 1 ? "" : "s"));
    // The tail of the longer side is not in the count above: 256 bytes against 128 with an equal
    // first half give only "data length: 256 -> 128".
    if (a.data.size() != b.data.size()) add(printed("data length: %zu -> %zu", a.data.size(), b.data.size()));
}

}  // namespace

std::vector<SectorDifference> diskDifferences(const DiskModel& a, const DiskModel& b) {
    std::vector<SectorDifference> found;
    // The larger of each count is used, so tracks that only one disk has are visited too.
    const unsigned cylinders = std::max(a.cylinders(), b.cylinders());
    const unsigned heads = std::max(a.heads(), b.heads());
    // Stands in for a track that one disk lacks, so the other's sectors there all come out as held
    // by one side only.
    static const std::vector<SectorRecord> blank;
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (unsigned head = 0; head < heads; ++head) {
            const TrackRecord* trackA = a.track(cylinder, head);
            const TrackRecord* trackB = b.track(cylinder, head);
            const std::vector<SectorRecord>& sectorsA = trackA != nullptr ? trackA->sectors : blank;
            const std::vector<SectorRecord>& sectorsB = trackB != nullptr ? trackB->sectors : blank;
            // Tracks whose IDs come in the same order pair off sector by sector.
            if (std::equal(sectorsA.begin(), sectorsA.end(), sectorsB.begin(), sectorsB.end(), sameId)) {
                for (std::size_t index = 0; index < sectorsA.size(); ++index)
                    compareSectors(cylinder, head, sectorsA[index], sectorsB[index], found);
                continue;
            }
            for (std::size_t index = 0; index < sectorsA.size(); ++index) {
                const SectorRecord& sector = sectorsA[index];
                const SectorRecord* other = counterpart(sectorsB, sector, occurrence(sectorsA, index));
                if (other == nullptr)
                    found.push_back({cylinder, head, sector.record, "only in A" + idSuffix(sector, cylinder, head)});
                else
                    compareSectors(cylinder, head, sector, *other, found);
            }
            // Pairs were compared in the loop above, so this one adds only B's sectors without a
            // partner in A.
            for (std::size_t index = 0; index < sectorsB.size(); ++index) {
                const SectorRecord& sector = sectorsB[index];
                if (counterpart(sectorsA, sector, occurrence(sectorsB, index)) == nullptr)
                    found.push_back({cylinder, head, sector.record, "only in B" + idSuffix(sector, cylinder, head)});
            }
        }
    }
    // Track by track, then by sector, whatever order the tracks hold them in.
    std::stable_sort(found.begin(), found.end(), [](const SectorDifference& x, const SectorDifference& y) {
        // The sort is stable, so several differences of one sector keep the order compareSectors
        // found them in.
        if (x.cylinder != y.cylinder) return x.cylinder < y.cylinder;
        if (x.head != y.head) return x.head < y.head;
        return x.record < y.record;
    });
    return found;
}

int runDiff(const ToolCommand& command, std::ostream& out) {
    const LoadedImage a = loadImage(command.operands[0]);
    const LoadedImage b = loadImage(command.operands[1]);
    const std::vector<SectorDifference> found = diskDifferences(a.format->disk(), b.format->disk());
    // Equal disks print nothing at all; only the exit status tells.
    if (found.empty()) return 0;

    out << "A: " << printableText(a.path) << " (" << a.entry->name << ")\n";
    out << "B: " << printableText(b.path) << " (" << b.entry->name << ")\n";
    out << "cyl head sec  difference\n";
    std::size_t sectors = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const SectorDifference& d = found[i];
        out << printed("%3u %4u %3u  ", d.cylinder, d.head, d.record) << d.what << "\n";
        // Counts an entry only when its address differs from the one before, which works because
        // the list is sorted. A density and a mark change on the same sector make two lines but
        // one sector.
        const bool sameSector = i > 0 && found[i - 1].cylinder == d.cylinder && found[i - 1].head == d.head &&
                                found[i - 1].record == d.record;
        sectors += sameSector ? 0 : 1;
    }
    out << sectors << (sectors == 1 ? " sector differs\n" : " sectors differ\n");
    return 1;
}

/*
 * Judges whether a disk is laid out as an N5200 one and, if not, says in one line what its tracks
 * hold instead. Each track is reduced to a summary of its sectors, equal summaries are counted,
 * and the verdict rests on a strict majority of the tracks with a readable ID; an empty verdict
 * means the disk passes. The counts point at the weighed tracks, and those point into the disk, so
 * neither may change while a verdict is made.
 */
#include "host/model/n5200_layout.h"

#include "host/text/printed_text.h"

#include <algorithm>
#include <vector>

namespace {

// An ID read with a bad CRC may name anything: it says nothing of the layout.
bool idReadable(const SectorRecord& sector) { return sector.status != biosResult::idCrcError; }

// 1024 as "1,024".
std::string withThousands(std::size_t value) {
    std::string digits = std::to_string(value);
    // Works from the right so that the positions still to come stay valid: "1234567" gets a comma
    // at 4, then at 1, giving "1,234,567".
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// A track as the verdict weighs it.
struct WeighedTrack {
    unsigned cylinder = 0, head = 0;
    SectorLayout layout;
    // More of its readable IDs are N5200 sectors than are not.
    bool n5200 = false;
    const SectorRecord* firstReadable = nullptr;
};

// How many tracks have one layout, and the first of them.
struct LayoutCount {
    SectorLayout layout;
    std::size_t tracks = 0;
    const WeighedTrack* first = nullptr;
};

// The layouts of the tracks, the commonest first (the first met on a tie).
std::vector<LayoutCount> countLayouts(const std::vector<const WeighedTrack*>& tracks) {
    std::vector<LayoutCount> counts;
    for (const WeighedTrack* track : tracks) {
        auto known = std::find_if(counts.begin(), counts.end(),
                                  [&](const LayoutCount& count) { return count.layout == track->layout; });
        if (known != counts.end()) ++known->tracks;
        else counts.push_back({track->layout, 1, track});
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const LayoutCount& a, const LayoutCount& b) { return a.tracks > b.tracks; });
    return counts;
}

// A whole other format with fewer sectors than the N5200's, the same on
// most tracks: not sectors lost here and there from an N5200 disk.
bool isShorterLayout(const LayoutCount& commonest, std::size_t formatted) {
    const SectorLayout& layout = commonest.layout;
    // The share must be more than half: of 154 formatted tracks, 77 are not enough and 78 are.
    return layout.sectors < n5200::sectorsPerTrack && !layout.mixedSizes && !layout.mixedRecordings &&
           layout.ids == SectorLayout::Ids::thisTrack && layout.numberedFromOne && 2 * commonest.tracks > formatted;
}

}  // namespace

bool hasUsualId(const SectorRecord& sector, unsigned cylinder, unsigned head) {
    return sector.cylinder == cylinder && sector.head == head && sector.record >= 1 &&
           sector.record <= n5200::sectorsPerTrack && sector.sizeCode == n5200::sizeCode(cylinder, head);
}

bool isN5200Sector(const SectorRecord& sector, unsigned cylinder, unsigned head) {
    const Recording recording = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
    return hasUsualId(sector, cylinder, head) && sector.recording == recording;
}

SectorLayout sectorLayout(const TrackRecord& track, unsigned cylinder, unsigned head) {
    SectorLayout layout;
    layout.sectors = track.sectors.size();
    if (track.sectors.empty()) return layout;
    const SectorRecord& first = track.sectors.front();
    layout.sizeCode = first.sizeCode;
    layout.recording = first.recording;
    std::size_t readable = 0, otherCylinder = 0, otherHead = 0;
    // One slot more than there are sectors, so that a record number indexes it directly; slot 0
    // stays unused.
    std::vector<bool> numbers(layout.sectors + 1, false);
    layout.numberedFromOne = true;
    for (const SectorRecord& sector : track.sectors) {
        layout.mixedSizes = layout.mixedSizes || sector.sizeCode != first.sizeCode;
        layout.mixedRecordings = layout.mixedRecordings || sector.recording != first.recording;
        // With n sectors, distinct numbers within 1 to n must be exactly 1 to n, in whatever order
        // they pass. Three sectors numbered 1, 3, 2 qualify; 1, 2, 4 fail on the range and 1, 2, 2
        // on the repeat. The range tests come first to keep the index inside the vector.
        if (sector.record == 0 || sector.record > layout.sectors || numbers[sector.record])
            layout.numberedFromOne = false;
        else
            numbers[sector.record] = true;
        if (!idReadable(sector)) continue;
        ++readable;
        if (sector.cylinder != cylinder) ++otherCylinder;
        if (sector.head != head) ++otherHead;
    }
    // Whose track the IDs name, as most of them say.
    const bool cylinderOff = 2 * otherCylinder > readable;
    const bool headOff = 2 * otherHead > readable;
    // Cylinder and head are voted on separately, and a tie leaves the track its own: of 26
    // readable IDs, 13 strays change nothing and 14 do. With none readable, 0 > 0 is false as
    // well.
    layout.ids = cylinderOff && headOff ? SectorLayout::Ids::otherCylinderAndHead
                 : cylinderOff          ? SectorLayout::Ids::otherCylinder
                 : headOff              ? SectorLayout::Ids::otherHead
                                        : SectorLayout::Ids::thisTrack;
    return layout;
}

std::string sectorLayoutText(const SectorLayout& layout) {
    std::string text = std::to_string(layout.sectors) + (layout.sectors == 1 ? " sector" : " sectors");
    // Size codes up to 8 are turned into bytes (128 << 8 shows as 32,768); larger ones are shown
    // bare, which also keeps the shift within the width of a size_t.
    if (layout.mixedSizes) text += " of mixed sizes";
    else if (layout.sizeCode <= 8) text += " of " + withThousands(std::size_t{128} << layout.sizeCode) + " bytes";
    else text += " of size code " + std::to_string(layout.sizeCode);
    text += layout.mixedRecordings ? ", FM and MFM" : layout.recording == Recording::Fm ? ", FM" : ", MFM";
    switch (layout.ids) {
    case SectorLayout::Ids::thisTrack: break;
    case SectorLayout::Ids::otherCylinder: text += ", with the IDs of another cylinder"; break;
    case SectorLayout::Ids::otherHead: text += ", with the IDs of another head"; break;
    case SectorLayout::Ids::otherCylinderAndHead: text += ", with the IDs of another cylinder and head"; break;
    }
    return text;
}

std::string n5200LayoutVerdict(const DiskModel& disk) {
    std::vector<WeighedTrack> weighed;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const TrackRecord& track = *disk.track(cylinder, head);
            WeighedTrack one{cylinder, head, sectorLayout(track, cylinder, head)};
            std::size_t n5200Sectors = 0, others = 0;
            for (const SectorRecord& sector : track.sectors) {
                if (!idReadable(sector)) continue;
                if (one.firstReadable == nullptr) one.firstReadable = &sector;
                ++(isN5200Sector(sector, cylinder, head) ? n5200Sectors : others);
            }
            // A track with no sectors, or none with a readable ID, has no vote either way and is
            // missing from the totals below.
            if (one.firstReadable == nullptr) continue;
            one.n5200 = n5200Sectors > others;
            weighed.push_back(one);
        }
    }
    const std::string refused = "not an N5200 disk: ";
    if (weighed.empty()) return refused + "no track is formatted";

    std::vector<const WeighedTrack*> all;
    // Pointers are taken only now that weighed has stopped growing, since a push_back can move its
    // elements.
    for (const WeighedTrack& track : weighed) all.push_back(&track);
    const std::size_t formatted = all.size();
    const std::vector<LayoutCount> everyLayout = countLayouts(all);
    const bool shorter = isShorterLayout(everyLayout.front(), formatted);
    // Away from cylinder 0 head 0, MFM sectors of 256 bytes numbered 1 to 16 each pass as N5200
    // sectors. If 153 of 154 tracks look so, the shorter-layout test still puts them here, leaving
    // 1 track for the N5200, and 2 > 154 fails.
    std::vector<const WeighedTrack*> others;
    for (const WeighedTrack* track : all)
        if (!track->n5200 || (shorter && track->layout == everyLayout.front().layout)) others.push_back(track);
    // Past this line others is not empty, because with none in it 2 * formatted exceeds formatted;
    // the front() below depends on that.
    if (2 * (formatted - others.size()) > formatted) return {};

    // The layout named is the commonest of the tracks that are not the
    // N5200's, counted over every formatted track.
    const LayoutCount named = countLayouts(others).front();
    const auto same = std::count_if(all.begin(), all.end(),
                                    [&](const WeighedTrack* track) { return track->layout == named.layout; });
    std::string verdict = refused + "its tracks hold " + sectorLayoutText(named.layout);
    verdict += printed(" (%zu of %zu tracks", static_cast<std::size_t>(same), formatted);
    if (named.layout.ids != SectorLayout::Ids::thisTrack) {
        // Not null, as tracks without a readable ID were left out of weighed.
        const SectorRecord& id = *named.first->firstReadable;
        verdict += printed("; the IDs on %s say C%u H%u", trackName(named.first->cylinder, named.first->head).c_str(),
                           id.cylinder, id.head);
    }
    verdict += ")";
    if (everyLayout.size() > 1)
        verdict += printed(" and %zu other layout%s", everyLayout.size() - 1, everyLayout.size() == 2 ? "" : "s");
    return verdict;
}

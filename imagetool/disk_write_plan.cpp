/*
 * Builds the list of sectors to lay down on each track of the N5200 layout, with a line of text
 * for whatever of the image the disk will not hold. planDiskWrite goes through the layout by
 * cylinder, then head, and TrackPlanner adds each track to the one plan it refers to. A track
 * whose found sectors all suit the layout keeps them in their order; otherwise it is cut down to
 * those that fit, or filled blank when none does. Both ways rest on misfit, so planSector only
 * gets sectors that it has passed.
 */
#include "imagetool/disk_write_plan.h"

#include "host/formats/capture_quirks.h"
#include "host/model/sector_names.h"
#include "host/text/printed_text.h"

#include <algorithm>
#include <bitset>

namespace {

Recording layoutRecording(unsigned cylinder, unsigned head) {
    return n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
}

const char* recordingName(Recording recording) { return recording == Recording::Fm ? "FM" : "MFM"; }

// Why the sector cannot go onto its track of the layout as it is; empty
// when it can.
std::string misfit(const SectorRecord& sector, unsigned cylinder, unsigned head) {
    const Recording recording = layoutRecording(cylinder, head);
    const std::size_t bytes = n5200::sectorBytes(cylinder, head);
    // The tests end at the first failure, so a sector wrong in several ways is reported for its
    // recording first, then its size, its ID and its data.
    if (sector.recording != recording)
        return printed("%s on a track of %s", recordingName(sector.recording), recordingName(recording));
    if (sector.sizeCode != n5200::sizeCode(cylinder, head))
        return printed("size code %u on a track of %zu-byte sectors", sector.sizeCode, bytes);
    if (sector.cylinder != cylinder || sector.head != head) return "an ID of another track";
    // A fault may have come without its data; a good sector has it whole.
    const bool dataFits = sector.data.size() == bytes || (sector.status != biosResult::ok && sector.data.empty());
    // A sector with status ok and empty data fails here, while a faulty one with empty data passes
    // and gets the filler from planSector.
    if (!dataFits) return printed("%zu bytes of data where its ID gives %zu", sector.data.size(), bytes);
    return {};
}

class TrackPlanner {
public:
    TrackPlanner(DiskWritePlan& plan, std::uint8_t fill) : plan(plan), fill(fill) {}

    void planTrack(const DiskModel& disk, unsigned cylinder, unsigned head) {
        // This reference into plan.tracks holds only until another track is added. The calls below
        // add to plan.losses and to planned.sectors, but not to plan.tracks.
        PlannedTrack& planned = plan.tracks.emplace_back();
        planned.cylinder = cylinder;
        planned.head = head;
        const TrackRecord* track = disk.track(cylinder, head);
        // A sector never found is left out of the format, as on the disk.
        std::vector<const SectorRecord*> present;
        if (track != nullptr)
            for (const SectorRecord& sector : track->sectors)
                if (sector.status != biosResult::noData) present.push_back(&sector);

        // A track that is null or has no found sector fails this test as well, so it reaches
        // planLayoutTrack and is written blank.
        if (fitsAsItIs(present, cylinder, head)) {
            for (const SectorRecord* sector : present) planned.sectors.push_back(planSector(*sector, cylinder, head));
            return;
        }
        planLayoutTrack(disk, present, planned);
    }

private:
    // Whether the track can be formatted with its own sectors.
    static bool fitsAsItIs(const std::vector<const SectorRecord*>& present, unsigned cylinder, unsigned head) {
        // Record numbers are not held to 1-26 here, only their count and their being distinct:
        // sectors 1 to 25 and a sector 200 still pass, and the track keeps its own numbering.
        // planLayoutTrack is stricter.
        if (present.empty() || present.size() > n5200::sectorsPerTrack) return false;
        std::bitset<256> seen;
        for (const SectorRecord* sector : present) {
            if (!misfit(*sector, cylinder, head).empty() || seen.test(sector->record)) return false;
            seen.set(sector->record);
        }
        return true;
    }

    // The layout's sectors 1-26 as far as the track holds them, the rest of
    // its sectors named as lost.
    void planLayoutTrack(const DiskModel& disk, const std::vector<const SectorRecord*>& present,
                         PlannedTrack& planned) {
        const unsigned cylinder = planned.cylinder, head = planned.head;
        std::bitset<256> taken;
        // Held back from plan.losses until it is known whether any sector fits. If none does, a
        // single line for the whole track takes their place.
        std::vector<std::string> lost;
        std::string firstWhy;
        for (const SectorRecord* sector : present) {
            std::string why = misfit(*sector, cylinder, head);
            if (why.empty() && (sector->record < 1 || sector->record > n5200::sectorsPerTrack))
                why = printed("beyond the layout's sectors 1-%u", n5200::sectorsPerTrack);
            // Of two fitting sectors with the same number, the first in track order is kept and
            // the later one is named as lost.
            if (why.empty() && taken.test(sector->record)) why = printed("a second sector %u on the track", sector->record);
            if (!why.empty()) {
                if (firstWhy.empty()) firstWhy = printed("sector %u: ", sector->record) + why;
                lost.push_back(sectorName(cylinder, head, *sector) + ": " + why + "; not written");
                continue;
            }
            // Marked only once the sector is accepted, so a sector 5 that does not fit leaves the
            // number free for a fitting sector 5 further on.
            taken.set(sector->record);
            planned.sectors.push_back(planSector(*sector, cylinder, head));
        }
        // planSector has already reported the faults of the kept sectors inside the loop, so those
        // lines come before the lost ones of the same track.
        if (!planned.sectors.empty()) {
            plan.losses.insert(plan.losses.end(), lost.begin(), lost.end());
            return;
        }

        // Nothing of the track fits: it is written blank, one line for it.
        std::string line = trackName(cylinder, head) + ": ";
        const TrackRecord* track = disk.track(cylinder, head);
        // Tells a track the image does not hold from one it holds without a found sector; both end
        // up blank, but the line gives a different reason.
        if (track == nullptr || !track->inImage()) {
            line += "not in the image";
        } else if (present.empty()) {
            line += "no sector";
        } else {
            line += printed("none of its %zu sectors fits the layout (%s)", present.size(), firstWhy.c_str());
            if (cylinder == 0 && head == 0 && fmTrackLabelledMfm(disk))
                line += "; n52fd-image convert --fm-track0 labels them FM";
        }
        line += printed("; a controller cannot leave a track unformatted: written as %u sectors holding 0x%02X",
                        n5200::sectorsPerTrack, fill);
        plan.losses.push_back(line);
        // Each blank sector carries the filler as its data although written is false, so a reader
        // of the plan sees what the disk will hold without knowing the fill byte.
        for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
            PlannedSector& blank = planned.sectors.emplace_back();
            blank.record = static_cast<std::uint8_t>(record);
            blank.written = false;
            blank.data.assign(n5200::sectorBytes(cylinder, head), fill);
        }
    }

    // A sector of the layout's shape as the controller can write it.
    PlannedSector planSector(const SectorRecord& sector, unsigned cylinder, unsigned head) {
        PlannedSector planned;
        planned.record = sector.record;
        const std::size_t bytes = n5200::sectorBytes(cylinder, head);
        const std::string name = sectorName(cylinder, head, sector);
        // Whole data is not enough: a sector marked dataLost, or one without a data mark, gets the
        // filler even if its data has the right size.
        const bool hasData = sector.data.size() == bytes && !sector.dataLost &&
                             sector.status != biosResult::missingDataMark;
        if (!hasData) {
            // No data field, or none recovered: the format's filler stays.
            planned.written = false;
            planned.data.assign(bytes, fill);
            // With status ok there is no fault to name, so lost data gets wording of its own.
            const std::string what = sector.dataLost && sector.status == biosResult::ok
                                         ? std::string("no data recovered")
                                         : faultName(sector.status);
            plan.losses.push_back(name + ": " + what + printed("; formatted holding 0x%02X", fill));
            return planned;
        }
        planned.deleted = sector.deleted;
        planned.data = sector.data;
        // The data is kept as it was read, but the disk will no longer show the fault. Only these
        // sectors are counted in faultsWrittenGood; a faulty sector left with the filler is not.
        if (sector.status != biosResult::ok) {
            ++plan.faultsWrittenGood;
            plan.losses.push_back(name + ": " + faultName(sector.status) + "; written as a good sector");
        }
        return planned;
    }

    DiskWritePlan& plan;
    std::uint8_t fill;
};

}  // namespace

// Sectors that only hold the filler count too, so a blank track adds 26.
std::size_t DiskWritePlan::sectors() const {
    std::size_t count = 0;
    for (const PlannedTrack& track : tracks) count += track.sectors.size();
    return count;
}

DiskWritePlan planDiskWrite(const DiskModel& disk, std::uint8_t fill) {
    DiskWritePlan plan;
    TrackPlanner planner(plan, fill);
    // Runs over the layout's bounds and not the image's, so a track for which the image has no
    // record still gets its entry in the plan.
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder)
        for (unsigned head = 0; head < n5200::heads; ++head) planner.planTrack(disk, cylinder, head);
    // The N5200 has no track beyond them to write.
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head)
            if ((cylinder >= n5200::cylinders || head >= n5200::heads) && !disk.track(cylinder, head)->sectors.empty())
                plan.losses.push_back(trackName(cylinder, head) +
                                      printed(": beyond the %u cylinders and %u heads of the N5200; not written",
                                              n5200::cylinders, n5200::heads));
    return plan;
}

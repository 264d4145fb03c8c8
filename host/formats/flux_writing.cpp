/*
 * Turns a model track into the cells of one turn and lists what is lost in writing a disk that
 * way. A track is written in a single recording, that of its first sector, and sectors of the
 * other are left out. The loss report uses the same choice of recording, filter and encoder as the
 * cells, so the two must change together.
 */
#include "host/formats/flux_writing.h"

#include "host/flux/track_encoder.h"
#include "host/model/sector_names.h"
#include "host/text/printed_text.h"

#include <algorithm>

Recording writtenRecording(const TrackRecord& track, unsigned cylinder, unsigned head) {
    // An empty track has no front sector to ask, so it takes the recording the N5200 uses at that
    // place.
    if (!track.sectors.empty()) return track.sectors.front().recording;
    return n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
}

// Counts up to the last cylinder with a track in the image, gaps included: tracks on cylinders 0
// and 5 alone give 6, or mostCylinders if that is less. With none the result is 0.
unsigned writtenCylinders(const DiskModel& disk, unsigned mostCylinders) {
    unsigned cylinders = 0;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head)
            if (disk.track(cylinder, head)->inImage()) cylinders = cylinder + 1;
    return std::min(cylinders, mostCylinders);
}

namespace {

// The track as it is written: the sectors of its own recording.
TrackRecord writtenTrack(const TrackRecord& track, Recording recording) {
    TrackRecord written;
    for (const SectorRecord& sector : track.sectors)
        if (sector.recording == recording) written.sectors.push_back(sector);
    return written;
}

}  // namespace

std::vector<std::uint8_t> turnCells(const TrackRecord& track, unsigned cylinder, unsigned head) {
    const Recording recording = writtenRecording(track, cylinder, head);
    return encodeTrack(writtenTrack(track, recording), recording).cells;
}

void fluxWriteLosses(const DiskModel& disk, unsigned mostCylinders, std::string_view format,
                     std::vector<std::string>& losses) {
    const unsigned cylinders = writtenCylinders(disk, mostCylinders);
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const TrackRecord& track = *disk.track(cylinder, head);
            if (track.sectors.empty()) continue;
            if (cylinder >= cylinders || head >= 2) {
                losses.push_back(trackName(cylinder, head) +
                                 printed(": beyond the %u cylinders of %s", mostCylinders, std::string(format).c_str()));
                continue;
            }
            const Recording recording = writtenRecording(track, cylinder, head);
            const char* other = recording == Recording::Fm ? "MFM" : "FM";
            for (const SectorRecord& sector : track.sectors) {
                const std::string name = sectorName(cylinder, head, sector);
                if (sector.recording != recording) {
                    losses.push_back(name + printed(": %s on a track written in %s", other,
                                                    recording == Recording::Fm ? "FM" : "MFM"));
                    // A sector of the other recording is left out whole, so its status and size
                    // are not reported as well.
                    continue;
                }
                if (!faultCanBeWritten(sector.status))
                    losses.push_back(name + ": " + faultName(sector.status) + " (written as not found)");
                // Codes above 7 stop here, which keeps the shift below at 128 << 7, or 16384
                // bytes, at most. A sector with N=2 and 256 bytes is reported against 512.
                if (sector.sizeCode > 7)
                    losses.push_back(name + printed(": size code %u", sector.sizeCode));
                else if (sector.status != biosResult::missingDataMark && sector.status != biosResult::noData &&
                         sector.data.size() != std::size_t{128} << sector.sizeCode)
                    losses.push_back(name + printed(": %zu bytes of data where its ID gives %zu", sector.data.size(),
                                                    std::size_t{128} << sector.sizeCode));
            }
            // A trial encoding shows what fits: if 26 sectors pass the filter and 24 are written,
            // 2 are reported.
            const EncodedTrack encoded = encodeTrack(writtenTrack(track, recording), recording);
            if (encoded.sectorsWritten < writtenTrack(track, recording).sectors.size())
                losses.push_back(trackName(cylinder, head) +
                                 printed(": %zu sectors do not fit in one turn",
                                         writtenTrack(track, recording).sectors.size() - encoded.sectorsWritten));
        }
    }
}

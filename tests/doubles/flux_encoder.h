#pragma once

#include "host/model/disk_model.h"
#include "host/flux/flux_capture.h"
#include "doubles/flux_noise.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Flux as a drive would read it from a disk written in the N5200 layout:
// gaps, syncs, address marks, IDs, data fields and CRCs, recorded cell by
// cell and played back with the speed errors and noise of a real drive.
//
// A sector's status in the model says how it was written: 0xB0 gets a
// data CRC that does not fit, 0xF0 an ID and no data field, 0xA0 an ID
// whose CRC does not fit, deleted marks F8. A sector with status 0xC0 is
// not written at all, and a track with no sectors is unformatted noise.

// A fault written into one sector, in one revolution or in all of them.
struct FluxFault {
    enum class Kind {
        badDataCrc,       // data bits flipped after the CRC was made
        missingDataMark,  // the data field's mark is gap filler
        damagedId,        // the ID field's CRC is off
        weakBits,         // a stretch of the data reads differently every revolution
        idSizeSeven,      // the ID field's N byte reads 7, its CRC still the true ID's
        otherGoodData,    // other bytes in the data field, their CRC made to fit
        // One transition of the data field's 40th byte (or the next with
        // room) a cell late: one bit read wrong, the clock rule broken beside it.
        transitionOutOfPlace,
    };
    Kind kind = Kind::badDataCrc;
    unsigned record = 1;   // the sector, by its R
    int revolution = -1;   // -1 for every revolution
};

// How a track is recorded and played: the revolutions a capture holds,
// the faults written into them and, from FluxNoise, how the drive's
// playback moves the transitions on their way to the flux.
struct FluxEncoding : FluxNoise {
    unsigned revolutions = 1;
    double tickNanoseconds = 25.0;
    std::uint32_t seed = 1;
    // The fraction of a revolution captured before the first index pulse.
    double leadIn = 0.0;
    // One revolution played round and round, as a bitcell image holds it.
    bool repeats = false;
    // The sector whose data field the index pulse falls in.
    std::optional<unsigned> acrossIndex;
    // The recording the track is written in, where not its sectors'.
    std::optional<Recording> recording;
    std::vector<FluxFault> faults;
};

// The cells of one revolution of a track, 1 for a transition.
std::vector<std::uint8_t> encodeTrackCells(const TrackRecord& track, Recording recording,
                                           const FluxEncoding& encoding = {}, unsigned revolution = 0);

// The capture a flux reader would make of the track.
FluxTrackCapture encodeFluxTrack(const TrackRecord& track, unsigned cylinder, unsigned head,
                                 const FluxEncoding& encoding);

// A whole disk as a flux image: each track encoded when asked for, with the
// encoding every track shares or the one set for it.
class EncodedFluxSource : public FluxSource {
public:
    EncodedFluxSource(DiskModel disk, FluxEncoding encoding) : model(std::move(disk)), common(std::move(encoding)) {}

    void setTrack(unsigned cylinder, unsigned head, FluxEncoding encoding) {
        perTrack[{cylinder, head}] = std::move(encoding);
    }
    // A track the file does not hold.
    void leaveOut(unsigned cylinder, unsigned head) { absent[{cylinder, head}] = true; }

    std::string_view formatName() const override { return "SCP"; }
    unsigned cylinders() const override { return model.cylinders(); }
    unsigned heads() const override { return model.heads(); }
    std::optional<FluxTrackCapture> track(unsigned cylinder, unsigned head) const override;

    const DiskModel& disk() const { return model; }

private:
    DiskModel model;
    FluxEncoding common;
    std::map<std::pair<unsigned, unsigned>, FluxEncoding> perTrack;
    std::map<std::pair<unsigned, unsigned>, bool> absent;
};

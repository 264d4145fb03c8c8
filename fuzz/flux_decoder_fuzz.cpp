// The flux decoder on any flux: every capture decodes, in bounded time,
// into sectors whose data fits their IDs and whose decoding matches them
// one for one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/flux_capture_bytes.h"
#include "host/flux/flux_track_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CaptureBytes read = captureOfBytes(std::span<const std::uint8_t>(data, size));
    TrackRecord sectors;
    const DecodedTrack decoded = decodeFluxTrack(read.capture, read.likely, sectors);
    if (decoded.sectors.size() != sectors.sectors.size()) std::abort();
    if (!decoded.recording && !sectors.sectors.empty()) std::abort();
    for (std::size_t at = 0; at < sectors.sectors.size(); ++at) {
        const SectorRecord& sector = sectors.sectors[at];
        const DecodedSector& decoding = decoded.sectors[at];
        if (!sector.data.empty() && sector.data.size() != std::size_t{128} << (sector.sizeCode & 0x07)) std::abort();
        if (sector.status == biosResult::ok && sector.data.empty()) std::abort();
        if (sector.status != decoding.merged.status || sector.deleted != decoding.merged.deleted) std::abort();
        if (decoding.merged.copies != decoding.copies.size() || decoding.merged.goodCopies > decoding.merged.copies)
            std::abort();
        if (sector.recording != *decoded.recording) std::abort();
    }
    return 0;
}

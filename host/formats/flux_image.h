#pragma once

#include "host/model/disk_model.h"
#include "host/flux/flux_capture.h"
#include "host/flux/flux_track_decoder.h"
#include "host/formats/read_only_image.h"

#include <memory>
#include <string>
#include <vector>

// A flux or bitcell image, decoded whole when it is opened: every track's
// sectors as their revolutions merge, and every copy read of each, for
// the tool to show. Nothing is ever written back into the capture, and a
// capture carries no write-protect flag of its own.
class FluxImage : public ReadOnlyImage {
public:
    // Throws ImageError naming path when a track of the source is malformed.
    FluxImage(const std::string& path, std::unique_ptr<FluxSource> source);

    std::string_view name() const override { return formatName; }
    bool decodedFromFlux() const override { return true; }
    std::string cannotStore(const SectorWrite& write) const override;

    // What the flux of a track gave, or null for a track the file does not hold.
    const DecodedTrack* decodedTrack(unsigned cylinder, unsigned head) const override;

private:
    std::string path;
    std::string formatName;
    std::vector<std::unique_ptr<DecodedTrack>> decoded;  // cylinder by cylinder, head 0 first
};

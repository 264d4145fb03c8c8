#pragma once

#include "host/disk_model.h"
#include "host/flux_capture.h"
#include "host/flux_track_decoder.h"
#include "host/image_format.h"

#include <memory>
#include <string>
#include <vector>

// A flux or bitcell image, decoded whole when it is opened: every track's
// sectors as their revolutions merge, and every copy read of each, for
// the tool to show. Nothing is ever written back into the capture.
class FluxImage : public ImageFormat {
public:
    // Throws ImageError naming path when a track of the source is malformed.
    FluxImage(const std::string& path, std::unique_ptr<FluxSource> source);

    std::string_view name() const override { return formatName; }
    const DiskModel& disk() const override { return model; }
    bool writeProtected() const override { return true; }

    std::string cannotStore(const SectorWrite& write) const override;
    std::vector<std::uint8_t> encodeWith(const SectorWrite& write) const override;
    void commit(const SectorWrite& write, std::vector<std::uint8_t> fileBytes) override;

    // What the flux of a track gave, or null for a track the file does not hold.
    const DecodedTrack* decodedTrack(unsigned cylinder, unsigned head) const;

private:
    std::string path;
    std::string formatName;
    DiskModel model;
    std::vector<std::unique_ptr<DecodedTrack>> decoded;  // cylinder by cylinder, head 0 first
};

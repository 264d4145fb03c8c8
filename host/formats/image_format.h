#pragma once

#include "host/flux/flux_track_decoder.h"
#include "host/model/disk_model.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One sector's new contents: the data a write brings (from the start of
// the sector; a shorter write leaves the rest as it was) and its mark.
// After a write the sector is good whatever it was before.
struct SectorWrite {
    unsigned cylinder = 0;
    unsigned head = 0;
    std::size_t index = 0;  // position of the sector on its track
    std::span<const std::uint8_t> data;
    bool deleted = false;
};

// An image file's format: it fills the disk model from the file's bytes and
// knows how a sector write changes those bytes. One class per format.
class ImageFormat {
public:
    virtual ~ImageFormat() = default;

    virtual std::string_view name() const = 0;
    virtual const DiskModel& disk() const = 0;
    // The write-protect flag the file itself carries (a D88's or an NFD's
    // header), which a converted image takes over.
    virtual bool fileWriteProtected() const { return false; }
    // Whether a sector write can go back into the file at all: not for the
    // archives and flux captures, which are only read.
    virtual bool takesWrites() const { return true; }
    // The header line and comment the file starts with (an IMD's), which an
    // IMD made from it keeps; empty for a format that has none.
    virtual std::string_view headerText() const { return {}; }
    // Whether the disk was decoded from a flux or bitcell capture.
    virtual bool decodedFromFlux() const { return false; }
    // What the flux of a track gave, for a flux or bitcell capture; null
    // for any other image and for a track the capture does not hold.
    virtual const DecodedTrack* decodedTrack(unsigned /*cylinder*/, unsigned /*head*/) const { return nullptr; }

    // Why this format cannot hold the write, or empty when it can.
    virtual std::string cannotStore(const SectorWrite& write) const = 0;
    // The whole file as it reads after the write; this image stays as it is.
    virtual std::vector<std::uint8_t> encodeWith(const SectorWrite& write) const = 0;
    // The file now holds fileBytes, made by encodeWith(write): take them.
    virtual void commit(const SectorWrite& write, std::vector<std::uint8_t> fileBytes) = 0;
};

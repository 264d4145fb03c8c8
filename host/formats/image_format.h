#pragma once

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
    // The image's own write-protect flag.
    virtual bool writeProtected() const = 0;

    // Why this format cannot hold the write, or empty when it can.
    virtual std::string cannotStore(const SectorWrite& write) const = 0;
    // The whole file as it reads after the write; this image stays as it is.
    virtual std::vector<std::uint8_t> encodeWith(const SectorWrite& write) const = 0;
    // The file now holds fileBytes, made by encodeWith(write): take them.
    virtual void commit(const SectorWrite& write, std::vector<std::uint8_t> fileBytes) = 0;
};

#pragma once

#include "host/model/disk_model.h"
#include "host/formats/image_format.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// An image format n52fd reads but does not write back: archives such as
// Teledisk and NFD. The viewer sees the disk write-protected, and a write
// is refused with the way out: convert the image to a format that can be
// edited.
class ReadOnlyImage : public ImageFormat {
public:
    const DiskModel& disk() const override { return model; }
    bool takesWrites() const final { return false; }

    std::string cannotStore(const SectorWrite&) const override {
        return "a " + std::string(name()) +
               " image is read only; convert it to D88 or IMD with n52fd-image convert to edit it";
    }
    std::vector<std::uint8_t> encodeWith(const SectorWrite&) const override {
        throw std::logic_error(std::string(name()) + " images are never written");
    }
    void commit(const SectorWrite&, std::vector<std::uint8_t>) override {
        throw std::logic_error(std::string(name()) + " images are never written");
    }

protected:
    explicit ReadOnlyImage(DiskModel disk) : model(std::move(disk)) {}

    DiskModel model;
};

#pragma once

#include "host/model/disk_model.h"
#include "host/formats/image_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A raw N5200 image: the sectors alone, track by track (cylinder, then
// head), 26 of 128 bytes on cylinder 0 head 0 and 26 of 256 bytes on every
// other track. It holds no marks and no faults, so every sector reads good,
// and it cannot take a deleted-data write.
class RawImage : public ImageFormat {
public:
    static constexpr std::size_t fileSize = 1'021'696;

    // Throws ImageError naming path when the size is not a raw N5200 disk's.
    RawImage(const std::string& path, std::vector<std::uint8_t> fileBytes);

    std::string_view name() const override { return "raw"; }
    const DiskModel& disk() const override { return model; }

    std::string cannotStore(const SectorWrite& write) const override;
    std::vector<std::uint8_t> encodeWith(const SectorWrite& write) const override;
    void commit(const SectorWrite& write, std::vector<std::uint8_t> fileBytes) override;

private:
    std::size_t dataOffset(const SectorWrite& write) const;

    std::string path;
    std::vector<std::uint8_t> bytes;
    DiskModel model;
};

// The raw image of a disk: sector R of each N5200 track where a sector with
// the track's usual ID, size and density is found, zeros where none is.
std::vector<std::uint8_t> encodeRaw(const DiskModel& disk);

class ImageFile;
struct WriteSettings;

// The format table's row: a file of exactly 1,021,696 bytes scores 100,
// below a D88 whose header gives that size and above one whose header only
// looks right.
int identifyRaw(std::span<const std::uint8_t> start, std::uint64_t size);
std::unique_ptr<ImageFormat> readRaw(const ImageFile& file);
std::vector<std::uint8_t> writeRaw(const DiskModel& disk, const WriteSettings& settings);
// What a raw image written from the disk would not hold: everything but
// the bytes of the N5200's own sectors, each in its place.
void rawLosses(const DiskModel& disk, std::vector<std::string>& losses);

#pragma once

#include "host/model/disk_model.h"
#include "host/formats/image_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A D88 image, the format of the PC-98 emulators. The file's bytes stay in
// memory as they were read; a write changes a sector's data and its deleted
// and status bytes, nothing else, so header padding, reserved bytes and the
// further disks of a multi-disk file come back byte for byte.
class D88Image : public ImageFormat {
public:
    // Whether the bytes start like a D88 header; a yes says only which
    // format to try, the constructor then checks everything.
    static bool recognizes(std::span<const std::uint8_t> fileBytes);

    // Takes the first disk of the file; throws ImageError naming path and
    // the fault when anything in it cannot be read safely.
    D88Image(const std::string& path, std::vector<std::uint8_t> fileBytes);

    std::string_view name() const override { return "D88"; }
    const DiskModel& disk() const override { return model; }
    bool fileWriteProtected() const override { return protectedFlag; }

    std::string cannotStore(const SectorWrite& write) const override;
    std::vector<std::uint8_t> encodeWith(const SectorWrite& write) const override;
    void commit(const SectorWrite& write, std::vector<std::uint8_t> fileBytes) override;

private:
    std::size_t headerOffset(const SectorWrite& write) const;

    std::vector<std::uint8_t> bytes;
    DiskModel model;
    bool protectedFlag = false;
    // Where each sector's 16-byte header starts, track by track in the
    // model's order.
    std::vector<std::vector<std::size_t>> sectorHeaders;
};

// The D88 file of one disk: a 2HD disk with the 164-entry track table, the
// tracks in order, empty tracks left out. A full N5200 disk makes 1,086,448
// bytes.
std::vector<std::uint8_t> encodeD88(const DiskModel& disk, bool writeProtected = false);

class ImageFile;
struct WriteSettings;

// The format table's row: a plausible header scores 200 when its disk size
// is the file's size, 50 when only the track table looks right (a damaged
// size, or a raw disk whose first sector looks like a header by chance).
int identifyD88(std::span<const std::uint8_t> start, std::uint64_t size);
std::unique_ptr<ImageFormat> readD88(const ImageFile& file);
std::vector<std::uint8_t> writeD88(const DiskModel& disk, const WriteSettings& settings);
// What a D88 written from the disk would not hold: tracks past its table's
// 82 cylinders, sectors past the 64 a track of it may have.
void d88Losses(const DiskModel& disk, std::vector<std::string>& losses);

#pragma once

#include "host/model/disk_model.h"
#include "host/formats/image_format.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The record types a sector's data takes in an IMD file.
namespace imdType {
inline constexpr std::uint8_t unavailable = 0;
inline constexpr std::uint8_t normal = 1;
inline constexpr std::uint8_t compressed = 2;
inline constexpr std::uint8_t deleted = 3;
inline constexpr std::uint8_t compressedDeleted = 4;
inline constexpr std::uint8_t dataError = 5;
inline constexpr std::uint8_t compressedDataError = 6;
inline constexpr std::uint8_t deletedDataError = 7;
inline constexpr std::uint8_t compressedDeletedDataError = 8;
}  // namespace imdType

// An ImageDisk image, the format most rescued disks are archived in. The
// file's bytes stay in memory as they were read; a write replaces the one
// sector's record and nothing else, so the header, the comment, the track
// order, the interleave, the maps and every other sector's record, packed
// or not, come back byte for byte.
class ImdImage : public ImageFormat {
public:
    // Whether the bytes start like an IMD header; the constructor then
    // checks everything.
    static bool recognizes(std::span<const std::uint8_t> fileBytes);

    // Throws ImageError naming path and the fault when anything in the file
    // cannot be read safely.
    ImdImage(const std::string& path, std::vector<std::uint8_t> fileBytes);

    std::string_view name() const override { return "IMD"; }
    const DiskModel& disk() const override { return model; }
    // IMD has no write-protect flag.

    std::string cannotStore(const SectorWrite& write) const override;
    std::vector<std::uint8_t> encodeWith(const SectorWrite& write) const override;
    void commit(const SectorWrite& write, std::vector<std::uint8_t> fileBytes) override;

    // The header line and the comment, everything before the 0x1A.
    std::string_view headerText() const override;
    // The record type of a sector in the file, imdType::normal and so on.
    std::uint8_t sectorType(unsigned cylinder, unsigned head, std::size_t index) const;
    // The track's mode byte: 0-2 FM, 3-5 MFM, at 500, 300 and 250 kbps.
    std::uint8_t trackMode(unsigned cylinder, unsigned head) const;

private:
    struct SectorPlace {
        std::size_t at = 0;  // the record's type byte
        std::uint8_t type = imdType::normal;
    };
    struct Rewrite {
        std::uint8_t type = imdType::normal;
        std::vector<std::uint8_t> contents;  // the whole sector after the write
        std::size_t oldLength = 0;           // bytes of the record it replaces
        std::size_t newLength = 0;
    };

    std::size_t trackIndex(unsigned cylinder, unsigned head) const;
    Rewrite planWrite(const SectorWrite& write) const;

    std::vector<std::uint8_t> bytes;
    std::size_t headerEnd = 0;  // where the 0x1A is
    DiskModel model;
    // Per track in the model's order: where each sector's record lies.
    std::vector<std::vector<SectorPlace>> places;
    std::vector<std::uint8_t> modes;
};

// "IMD 1.18: dd/mm/yyyy hh:mm:ss" and CR LF, the line every IMD file starts
// with, for the given moment in UTC.
std::string imdHeaderLine(std::time_t when);

// The IMD file of a disk: header (the header line and any comment; a 0x1A
// in it is left out), then every track that holds sectors, cylinder by
// cylinder, at 500 kbps. A sector of one repeated byte is stored packed. A
// disk IMD cannot hold is stored as near as it goes: each track takes the
// density and size of its first sector, an ID or other CRC fault becomes a
// data error, an unavailable sector loses its deleted mark.
std::vector<std::uint8_t> encodeImd(const DiskModel& disk, std::string_view header);

class ImageFile;
struct WriteSettings;

// The format table's row. "IMD " scores 300, above any other format: four
// letters a D88's name or a raw disk's first sector may start with too, so
// a file that does not read whole as IMD falls to the other reading.
int identifyImd(std::span<const std::uint8_t> start, std::uint64_t size);
std::unique_ptr<ImageFormat> readImd(const ImageFile& file);
std::vector<std::uint8_t> writeImd(const DiskModel& disk, const WriteSettings& settings);
// What an IMD written from the disk would not hold: a track of mixed
// densities or sizes, a size code past 6 (written as 6, its data cut), a
// fault other than a data CRC error, a mark or data without a data field.
void imdLosses(const DiskModel& disk, std::vector<std::string>& losses);

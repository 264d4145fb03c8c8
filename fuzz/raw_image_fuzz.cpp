// The raw row of the format table on any bytes: a disk from exactly the raw
// size, ImageError for anything else, and a sector write that reads back as
// written.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/format_row_fuzz.h"
#include "host/formats/raw_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const bool read = fuzzCheck::throughRow("raw", input, [&](const ImageFormat& image) {
        if (size != RawImage::fileSize) fuzzCheck::broken("a file of another size was taken for a raw image");
        // The sectors lie in the file track by track, cylinder then head, in record order.
        std::size_t at = 0;
        for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
            for (unsigned head = 0; head < n5200::heads; ++head) {
                const auto& sectors = image.disk().track(cylinder, head)->sectors;
                if (sectors.size() != n5200::sectorsPerTrack) fuzzCheck::broken("a track without its 26 sectors");
                for (const SectorRecord& sector : sectors) {
                    if (sector.data.size() != n5200::sectorBytes(cylinder, head) ||
                        std::memcmp(sector.data.data(), data + at, sector.data.size()) != 0)
                        fuzzCheck::broken("a sector does not hold its bytes of the file");
                    at += sector.data.size();
                }
            }
        }
    });
    if (!read && size == RawImage::fileSize) fuzzCheck::broken("a file of the raw size was refused");
    return 0;
}

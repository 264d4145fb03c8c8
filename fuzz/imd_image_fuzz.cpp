// The IMD parser on any bytes: it builds a disk or throws ImageError, and a
// disk it built takes a sector write that reads back as written, packed
// records and sectors without data included.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/image_round_trip.h"
#include "host/imd_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    ImdImage::recognizes(input);
    std::unique_ptr<ImdImage> image;
    try {
        image = std::make_unique<ImdImage>("fuzz.imd", std::vector<std::uint8_t>(input.begin(), input.end()));
    } catch (const ImageError&) {
        return 0;
    }
    fuzzCheck::writeAndReadBack(*image, input, [](const std::vector<std::uint8_t>& bytes) {
        return std::make_unique<ImdImage>("fuzz.imd", bytes);
    });
    return 0;
}

// The D88 parser on any bytes: it builds a disk or throws ImageError, and a
// disk it built takes a sector write that reads back as written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/image_round_trip.h"
#include "host/d88_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // Opening asks recognizes() first; the constructor must stand anything even without it.
    D88Image::recognizes(input);
    D88Image::sizeFieldIsFileSize(input);
    std::unique_ptr<D88Image> image;
    try {
        image = std::make_unique<D88Image>("fuzz.d88", std::vector<std::uint8_t>(input.begin(), input.end()));
    } catch (const ImageError&) {
        return 0;
    }
    fuzzCheck::writeAndReadBack(*image, input, [](const std::vector<std::uint8_t>& bytes) {
        return std::make_unique<D88Image>("fuzz.d88", bytes);
    });
    return 0;
}

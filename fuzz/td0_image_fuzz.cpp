// The Teledisk parser on any bytes, plain or compressed: it builds a disk or
// throws ImageError, never anything else, and the disk it builds refuses
// every write.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "host/files/image_error.h"
#include "host/formats/td0_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    identifyTd0(input, size);
    try {
        const Td0Image image("fuzz.td0", input);
        const std::uint8_t byte = 0;
        if (image.cannotStore(SectorWrite{0, 0, 0, std::span(&byte, 1), false}).empty() || image.takesWrites()) {
            std::fprintf(stderr, "fuzz check failed: a TD0 image takes a write\n");
            std::abort();
        }
    } catch (const ImageError&) {
    }
    return 0;
}

// The KryoFlux stream reader on any bytes: it reads the track or throws
// ImageError, and what it reads is a capture the decoder can take.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/flux_capture_check.h"
#include "host/files/image_error.h"
#include "host/formats/kryoflux_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    identifyKryoFlux(input.first(std::min(size, probeBytes)), size);
    try {
        checkCapture(parseKryoFluxStream(input, "track00.0.raw"));
    } catch (const ImageError&) {
    }
    return 0;
}

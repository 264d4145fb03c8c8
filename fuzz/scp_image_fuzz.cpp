// The SCP reader on any bytes: it reads every track or throws ImageError,
// and what it reads is a capture the decoder can take.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/flux_capture_check.h"
#include "host/files/image_error.h"
#include "host/formats/scp_image.h"
#include "tests/doubles/counting_image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    identifyScp(input.first(std::min(size, probeBytes)), size);
    const CountingImageFile file("fuzz.scp", std::vector<std::uint8_t>(input.begin(), input.end()));
    try {
        const ScpFluxSource source(file);
        for (unsigned cylinder = 0; cylinder <= source.cylinders(); ++cylinder)
            for (unsigned head = 0; head <= source.heads(); ++head)
                if (const std::optional<FluxTrackCapture> capture = source.track(cylinder, head)) checkCapture(*capture);
    } catch (const ImageError&) {
    }
    return 0;
}

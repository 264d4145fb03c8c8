#pragma once

#include "host/model/disk_model.h"
#include "host/flux/flux_capture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A flux capture as the decoder's fuzz target reads it from bytes, and as
// its seeds are written:
//
//   0       flags: bit 0 the capture repeats, bit 1 MFM the likelier
//           recording, bits 2-3 the tick (25, 41.6, 12.5 or 83.3 ns)
//   1       index pulses, 0 to 7
//   2..     one byte a pulse: where it falls, as a share of the flux in 255ths
//   then    the intervals: a byte 1-255 is that many ticks; 0 and two
//           more bytes (big-endian) an interval of that many
struct CaptureBytes {
    FluxTrackCapture capture;
    Recording likely = Recording::Mfm;
};

inline constexpr double captureTicks[] = {25.0, 41.619, 12.5, 83.3};

inline CaptureBytes captureOfBytes(std::span<const std::uint8_t> bytes) {
    CaptureBytes read;
    if (bytes.size() < 2) return read;
    const std::uint8_t flags = bytes[0];
    read.capture.repeats = (flags & 1) != 0;
    read.likely = (flags & 2) != 0 ? Recording::Mfm : Recording::Fm;
    read.capture.tickNanoseconds = captureTicks[flags >> 2 & 3];
    const std::size_t pulses = bytes[1] & 7;
    std::size_t at = 2 + pulses;
    if (at > bytes.size()) return read;
    std::vector<std::uint32_t>& intervals = read.capture.intervals;
    while (at < bytes.size()) {
        if (bytes[at] != 0) {
            intervals.push_back(bytes[at++]);
        } else if (at + 2 < bytes.size()) {
            intervals.push_back(std::max(1u, static_cast<std::uint32_t>(bytes[at + 1] << 8 | bytes[at + 2])));
            at += 3;
        } else {
            break;
        }
    }
    for (std::size_t k = 0; k < pulses; ++k)
        read.capture.indexAt.push_back(intervals.size() * bytes[2 + k] / 255);
    std::sort(read.capture.indexAt.begin(), read.capture.indexAt.end());
    return read;
}

// The bytes of a capture whose index pulses are seven at most.
inline std::vector<std::uint8_t> bytesOfCapture(const FluxTrackCapture& capture, Recording likely, unsigned tick) {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>((capture.repeats ? 1 : 0) | (likely == Recording::Mfm ? 2 : 0) | tick << 2));
    const std::size_t pulses = std::min<std::size_t>(capture.indexAt.size(), 7);
    bytes.push_back(static_cast<std::uint8_t>(pulses));
    for (std::size_t k = 0; k < pulses; ++k)
        bytes.push_back(static_cast<std::uint8_t>(capture.intervals.empty() ? 0 : capture.indexAt[k] * 255 / capture.intervals.size()));
    for (const std::uint32_t interval : capture.intervals) {
        if (interval >= 1 && interval <= 255) {
            bytes.push_back(static_cast<std::uint8_t>(interval));
        } else {
            const std::uint32_t held = std::min<std::uint32_t>(interval, 0xFFFF);
            bytes.insert(bytes.end(), {0, static_cast<std::uint8_t>(held >> 8), static_cast<std::uint8_t>(held)});
        }
    }
    return bytes;
}

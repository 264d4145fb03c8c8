#pragma once

#include <cstddef>

// Where a sector's data starts in a D88 file of a whole N5200 disk: the
// header, the FM track of 26 x (16 + 128), then MFM tracks of 26 x (16 + 256).
inline std::size_t d88SectorData(int cylinder, int head, int sector) {
    const std::size_t header = 0x2B0;
    const std::size_t fmTrack = 26 * (16 + 128);
    const std::size_t mfmTrack = 26 * (16 + 256);
    const int track = cylinder * 2 + head;
    if (track == 0) return header + static_cast<std::size_t>(sector - 1) * (16 + 128) + 16;
    return header + fmTrack + static_cast<std::size_t>(track - 1) * mfmTrack +
           static_cast<std::size_t>(sector - 1) * (16 + 256) + 16;
}

#pragma once

#include "host/disk_model.h"
#include "host/flux_capture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The cells a phase-locked clock finds in a capture's flux, packed 64 to a
// word, first cell in the top bit, and where on the way it met the index
// pulses and the address marks. The marks are spotted by their missing
// clocks as the cells come, so nothing has to search the stream later.
struct CellStream {
    enum class MarkKind : std::uint8_t {
        mfmSync,       // 0x4489, A1 with its clock missing; the mark byte follows the last of them
        fmId,          // FE with clock C7
        fmData,        // FB with clock C7
        fmDeletedData  // F8 with clock C7
    };
    struct Mark {
        std::size_t cell;  // the first cell after the pattern: the mark byte (MFM), the field (FM)
        MarkKind kind;
    };

    std::vector<std::uint64_t> words;
    std::size_t cellCount = 0;
    std::vector<std::size_t> indexCells;  // the cell each index pulse came before
    std::vector<Mark> marks;              // in stream order
    // Where the flux played once more from its start begins, for a capture
    // that repeats; cellCount otherwise.
    std::size_t repeatStart = 0;

    // Sixteen cells from cell at, the first in the top bit; cells past the
    // end read as 0.
    std::uint16_t cellsAt(std::size_t at) const;
    // The data byte of the sixteen cells at at: every second cell, from the second.
    std::uint8_t byteAt(std::size_t at) const;
};

// The share of each transition's timing error the clock takes up: in its
// phase at once, in its period a little at a time.
struct ClockResponse {
    double phaseGain;
    double periodGain;
};
// Small shares ride out the jitter of single transitions while the speed
// wobbles slowly; large ones follow a sudden change of the cell rate, as
// when the writer of a bitcell image changed it partway.
inline constexpr ClockResponse steadyClock{0.15, 0.005};
inline constexpr ClockResponse agileClock{0.3, 0.04};

// Runs the clock over the whole capture (every revolution, one after the
// other; a repeating capture twice round) in the cells of the recording:
// 2 us for FM at 250 kbps, 1 us for MFM at 500 kbps, following the drive's
// speed within a tenth either way.
CellStream recoverCells(const FluxTrackCapture& capture, Recording recording, ClockResponse response);

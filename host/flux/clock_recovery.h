#pragma once

#include "host/model/disk_model.h"
#include "host/flux/flux_capture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
    // that repeats; cellCount otherwise. Past every cell until the clock
    // has been once round.
    std::size_t repeatStart = static_cast<std::size_t>(-1);

    // Sixteen cells from cell at, the first in the top bit; cells past the
    // end read as 0.
    std::uint16_t cellsAt(std::size_t at) const;
    // The data byte of the sixteen cells at at: every second cell, from the second.
    std::uint8_t byteAt(std::size_t at) const;
    // The data bytes of bytes.size() runs of sixteen cells from at on, each
    // as byteAt reads it.
    void bytesAt(std::size_t at, std::span<std::uint8_t> bytes) const;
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

// Runs a clock over a capture's flux in the cells of the recording: 2 us
// for FM at 250 kbps, 1 us for MFM at 500 kbps, following the drive's speed
// within a tenth either way. The flux is read in order, every revolution
// one after the other, and only as far as asked: a repeating capture is
// read on from its start a second time round only for the stretch a
// sector written across its end needs.
class ClockRecovery {
public:
    ClockRecovery(const FluxTrackCapture& capture, Recording recording, ClockResponse response);

    // Runs the clock over the flux once round: all of a capture that does
    // not repeat, the first time round of one that does.
    void readOnceRound();
    // Runs the clock on, a repeating capture into its second time round,
    // until the stream holds at least cell cells or the flux ends.
    void readTo(std::size_t cell);
    const CellStream& stream() const { return cells; }

private:
    void run(std::size_t untilCell, unsigned lastPass);

    const FluxTrackCapture& capture;
    bool fm;
    unsigned longest;
    unsigned passes;
    double centreScale, lowestScale, highestScale, scaleGain, offsetShare;
    double scale;
    // The cells of an interval of each length that falls right on the
    // clock at its settled speed, 0 for one that does not or is longer:
    // the clock's arithmetic done once for each length.
    static constexpr std::uint32_t onClockLengths = 64;
    std::array<std::uint8_t, onClockLengths + 1> onClock{};
    // The same for two intervals in a row, each shorter than pairedLengths:
    // the first's cells in the high four bits, the second's in the low four,
    // 0 unless both fall right on the clock.
    static constexpr std::uint32_t pairedLengths = 8;
    std::array<std::uint8_t, pairedLengths * pairedLengths> onClockPairs{};
    double offset = 0;  // cells the last transition came late, once the clock took its share
    std::uint64_t recent = 0;  // the last 64 cells, the newest in bit 0
    unsigned pass = 0;
    std::size_t next = 0;  // the interval of the pass the clock reads next
    std::size_t nextIndex = 0;
    CellStream cells;
};

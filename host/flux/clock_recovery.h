#pragma once

#include "host/model/disk_model.h"
#include "host/flux/cell_stream.h"
#include "host/flux/flux_capture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The share of each transition's timing error the clock takes up: in its
// phase at once, in its period a little at a time.
struct ClockResponse {
    double phaseGain;
    double periodGain;
};
// A steady clock takes a small share of each error: it rides out the
// jitter of transitions each displaced from its place, as a worn head
// shows, while the speed wobbles slowly. A following clock takes all of
// the phase error and follows the period over some tens of transitions: it
// reads flux whose transitions wander, each interval its own error, which
// drags a steady clock off, and a cell rate changed partway.
inline constexpr ClockResponse steadyClock{0.15, 0.005};
inline constexpr ClockResponse followingClock{1.0, 0.003};

// Runs a clock over a capture's flux in the cells of the recording, from a
// cell of cellTicks, following the drive's speed within an eighth either
// way. The flux is read in order, every revolution one after the other,
// and only as far as asked: a repeating capture is read on from its start
// a second time round only for the stretch a sector written across its
// end needs.
class ClockRecovery {
public:
    ClockRecovery(const FluxTrackCapture& capture, Recording recording, ClockResponse response, double cellTicks);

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

#pragma once

#include "host/flux/flux_capture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Writers of the flux and bitcell containers, for tests and benchmarks
// only: the product reads these formats and never writes them.

// SCP: one track's revolutions as the file keeps them, 16-bit cells with
// 0 for 65536 more ticks.
struct ScpTrack {
    unsigned entry = 0;  // cylinder times two plus head
    std::vector<std::vector<std::uint16_t>> revolutions;
    std::vector<std::uint32_t> indexTicks;  // one per revolution
};

struct ScpLayout {
    std::uint8_t flags = 0x01 | 0x02;  // index-cued, 96 tpi
    std::uint8_t headsField = 0;       // 0 both, 1 side 0 only, 2 side 1 only
    std::uint8_t resolution = 0;       // a tick is 25 ns times (n + 1)
    std::vector<ScpTrack> tracks;      // revolutions per track: the most any track has
};

// The file: header, full track table, track headers each followed by their cells.
std::vector<std::uint8_t> scpFile(const ScpLayout& layout);
// The cells of intervals in 25 ns ticks; an exact multiple of 65536 gains a tick.
std::vector<std::uint16_t> scpCells(std::span<const std::uint32_t> intervals);
// One track of a capture in 25 ns ticks, one SCP revolution for each of
// its index-to-index revolutions.
ScpTrack scpTrackOf(unsigned cylinder, unsigned head, const FluxTrackCapture& capture);

// A KryoFlux stream file of a capture, at the board's sample clock: board
// information, an index block at each pulse, the flux, stream end (its
// result "no index" for a capture without pulses) and the end-of-file block.
std::vector<std::uint8_t> kryofluxStream(const FluxTrackCapture& capture);

// HFE: each cylinder's sides as the bytes of the file, cells least
// significant bit first (version 3: opcodes included).
struct HfeLayout {
    unsigned version = 1;
    unsigned bitrateKbps = 500;
    unsigned sides = 2;
    std::vector<std::array<std::vector<std::uint8_t>, 2>> cylinders;
};

std::vector<std::uint8_t> hfeFile(const HfeLayout& layout);
// A side's bytes from cells (1 for a transition) of a track's recording:
// each becomes `widen` HFE cells, the transition in the last, as FM at
// 250 kbps is kept in a file of 500 kbps cells. Padded with 0 cells to
// whole bytes.
std::vector<std::uint8_t> hfeSideOf(std::span<const std::uint8_t> cells, unsigned widen = 1);

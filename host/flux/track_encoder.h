#pragma once

#include "host/model/disk_model.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How a controller formats a track of 26 sectors in each recording: the
// gaps in bytes, the filler they are made of, the bytes of one revolution
// at 360 rpm and the length of a cell.
struct TrackLayout {
    std::size_t trackBytes;
    std::uint8_t fill;
    std::size_t gap4a, syncBytes, gap1, gap2, gap3;
    double cellNanoseconds;
};

inline constexpr TrackLayout fmTrackLayout{5208, 0xFF, 40, 6, 26, 11, 27, 2000.0};
inline constexpr TrackLayout mfmTrackLayout{10416, 0x4E, 80, 12, 50, 22, 54, 1000.0};

inline const TrackLayout& trackLayoutOf(Recording recording) {
    return recording == Recording::Fm ? fmTrackLayout : mfmTrackLayout;
}

// Lays down cells, one byte each, 1 for a transition: clock and data
// interleaved, the clock first and bit 7 first, as a controller writes them.
class CellWriter {
public:
    // Room for a turn of the recording's cells is made at once.
    explicit CellWriter(Recording recording);

    // A data byte: FM with all its clocks, MFM with a clock only between two 0s.
    void byte(std::uint8_t data);
    void bytes(std::uint8_t data, std::size_t count);
    // An FM byte with the clock given, as the marks have it.
    void fmByte(std::uint8_t data, std::uint8_t clock);
    // Sixteen cells as they stand, the first in the top bit.
    void raw(std::uint16_t cells);
    // The address mark: in MFM three syncs with a clock missing and the
    // mark byte, in FM the mark with its own clock (C7, D7 for the index).
    void mark(std::uint8_t mark);
    void crc(std::uint16_t value);

    std::size_t size() const { return cells.size(); }
    const std::vector<std::uint8_t>& written() const { return cells; }
    std::vector<std::uint8_t> take() { return std::move(cells); }
    std::vector<std::uint8_t>& cellsSoFar() { return cells; }

private:
    Recording recording;
    std::vector<std::uint8_t> cells;
};

// What a CRC that does not fit is off by, where a fault is written.
inline constexpr std::uint16_t crcDamage = 0x1D0F;

// Whether the encoder can write the sector's fault as the fault: good, a
// data CRC error, an ID CRC error, no data field, not on the disk at all.
bool faultCanBeWritten(std::uint8_t status);

// Where each sector's fields lie in the cells of a track.
struct EncodedSector {
    std::size_t idAt = 0;    // the first cell of the ID's four bytes
    std::size_t dataAt = 0;  // the first cell of the data, 0 where no data field is written
};

// One revolution of a track as a controller formats it and writes its
// sectors, in the recording given: gap 4a, the index mark, gap 1, then per
// sector the ID field, gap 2, the data field (its mark the deleted one
// where the sector has it) and gap 3, and gap 4b to the end of the turn.
// Each fault is written as the fault: a data CRC error with a CRC that does
// not fit its data, an ID CRC error with an ID CRC that does not fit, a
// sector without a data field as its ID alone, a sector not found not at
// all; a fault faultCanBeWritten refuses is left off like the last. A track without sectors is
// gap filler all round, with no mark a reader could take for a sector.
// Sectors that do not fit in one turn are left off the end.
struct EncodedTrack {
    std::vector<std::uint8_t> cells;
    std::vector<EncodedSector> sectors;  // one per sector of the track, in its order
    std::size_t sectorsWritten = 0;      // of the track's sectors, those that fit
};
EncodedTrack encodeTrack(const TrackRecord& track, Recording recording);

// The bytes a sector takes on the track, its sync, ID, gaps and data field.
std::size_t sectorTrackBytes(const SectorRecord& sector, Recording recording);
// Whether the track's sectors all fit in one turn in that recording.
bool trackFits(const TrackRecord& track, Recording recording);

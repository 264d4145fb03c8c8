#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Cells a clock found in flux, packed 64 to a word, first cell in the top
// bit (1 for a transition), and where on the way it met the index pulses
// and the address marks.
struct CellStream {
    enum class MarkKind : std::uint8_t {
        mfmSync,       // 0x4489, A1 with its clock missing; the mark byte follows the last of them
        fmId,          // FE with clock C7
        fmData,        // FB with clock C7
        fmDeletedData  // F8 with clock C7
    };
    // A mark as the clock met it, and where in the flux: the transition
    // that ends its pattern (the last cell of an MFM sync, the clock
    // after an FM mark), so that the field behind it can be read again
    // from the flux with another clock.
    struct Mark {
        std::size_t cell;      // the first cell after the pattern: the mark byte (MFM), the field (FM)
        MarkKind kind;
        std::size_t interval;  // the flux interval that ends at the pattern's last transition
        double scale;          // the clock's cells per tick there
    };

    std::vector<std::uint64_t> words;
    std::size_t cellCount = 0;
    std::vector<std::size_t> indexCells;  // the cell each index pulse came before
    std::vector<Mark> marks;              // in stream order
    // Where the flux played once more from its start begins, for a capture
    // that repeats; cellCount otherwise. Past every cell until the clock
    // has been once round.
    std::size_t repeatStart = static_cast<std::size_t>(-1);

    // The cell at, 0 past the end.
    bool cellAt(std::size_t at) const;
    // Sixteen cells from cell at, the first in the top bit; cells past the
    // end read as 0.
    std::uint16_t cellsAt(std::size_t at) const;
    // The data byte of the sixteen cells at at: every second cell, from the second.
    std::uint8_t byteAt(std::size_t at) const;
    // The clock byte of the sixteen cells at at: every second cell, from the first.
    std::uint8_t clockAt(std::size_t at) const;
    // The data bytes of bytes.size() runs of sixteen cells from at on, each
    // as byteAt reads it.
    void bytesAt(std::size_t at, std::span<std::uint8_t> bytes) const;
    // The data and the clock bytes of data.size() runs of sixteen cells
    // from at on, as byteAt and clockAt read them; clocks as long as data.
    void bytesAndClocksAt(std::size_t at, std::span<std::uint8_t> data, std::span<std::uint8_t> clocks) const;
    // Appends one cell.
    void push(bool transition);
    // Appends run - 1 empty cells and a transition, no further than cell
    // until - 1.
    void pushRun(std::size_t run, std::size_t until);
};

#pragma once

#include "host/model/disk_model.h"
#include "host/flux/cell_stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Where a field's clock cells break the rule of its recording. In FM every
// clock cell is 1; in MFM a clock cell is 1 exactly when the data bits
// either side of it are both 0. A field read right keeps the rule
// throughout, whatever its CRC says; a transition read a cell out of its
// place breaks it next to the bit it spoils.
struct ClockRuleBreaks {
    unsigned count = 0;
    // The data bit after each broken clock, counted from the field's first
    // bit (bit 7 of its first byte), the first few only.
    std::vector<std::size_t> bits;
    // For each byte, whether a clock in it breaks the rule; empty when none does.
    std::vector<bool> bytes;

    bool inByte(std::size_t byte) const { return byte < bytes.size() && bytes[byte]; }
};

// The field of data and clock bytes as the cells gave them; previousBit:
// the data bit before it (the mark byte's last).
ClockRuleBreaks clockRuleBreaks(std::span<const std::uint8_t> data, std::span<const std::uint8_t> clocks,
                                Recording recording, bool previousBit);
// The same of the bytes whose first byte's cells start at cell at.
ClockRuleBreaks clockRuleBreaks(const CellStream& cells, std::size_t at, std::size_t bytes, Recording recording,
                                bool previousBit);

#include "host/flux/clock_rule.h"

#include <bit>
#include <cstdint>

namespace {

// Enough places to judge a repair by: a field with more breaks than this
// is far from read right.
constexpr std::size_t bitsKept = 8;

}  // namespace

ClockRuleBreaks clockRuleBreaks(std::span<const std::uint8_t> data, std::span<const std::uint8_t> clocks,
                                Recording recording, bool previousBit) {
    ClockRuleBreaks breaks;
    unsigned before = previousBit ? 1 : 0;
    for (std::size_t k = 0; k < data.size(); ++k) {
        // Each clock stands before its data bit: in MFM it is 1 where that
        // bit and the one before it are both 0.
        const auto expected = recording == Recording::Fm
                                  ? std::uint8_t{0xFF}
                                  : static_cast<std::uint8_t>(~(data[k] | data[k] >> 1 | before << 7));
        const auto broken = static_cast<std::uint8_t>(clocks[k] ^ expected);
        before = data[k] & 1;
        if (broken == 0) continue;
        breaks.count += static_cast<unsigned>(std::popcount(broken));
        if (breaks.bytes.empty()) breaks.bytes.assign(data.size(), false);
        breaks.bytes[k] = true;
        for (int bit = 7; bit >= 0 && breaks.bits.size() < bitsKept; --bit)
            if ((broken >> bit & 1) != 0) breaks.bits.push_back(k * 8 + static_cast<std::size_t>(7 - bit));
    }
    return breaks;
}

ClockRuleBreaks clockRuleBreaks(const CellStream& cells, std::size_t at, std::size_t bytes, Recording recording,
                                bool previousBit) {
    std::vector<std::uint8_t> data(bytes), clocks(bytes);
    cells.bytesAndClocksAt(at, data, clocks);
    return clockRuleBreaks(data, clocks, recording, previousBit);
}

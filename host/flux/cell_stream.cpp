#include "host/flux/cell_stream.h"

#include <array>

namespace {

// The four cells at odd places of eight (from the second, top bit first)
// as four bits.
constexpr std::array<std::uint8_t, 256> oddCellTable() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned cells = 0; cells < 256; ++cells) {
        unsigned bits = 0;
        for (int bit = 6; bit >= 0; bit -= 2) bits = bits << 1 | ((cells >> bit) & 1);
        table[cells] = static_cast<std::uint8_t>(bits);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> oddCells = oddCellTable();

// The data and clock bytes of sixteen cells, the first in the top bit.
inline void splitCells(unsigned cells, std::uint8_t& data, std::uint8_t& clock) {
    data = static_cast<std::uint8_t>(oddCells[cells >> 8 & 0xFF] << 4 | oddCells[cells & 0xFF]);
    clock = static_cast<std::uint8_t>(oddCells[cells >> 9 & 0xFF] << 4 | oddCells[cells >> 1 & 0xFF]);
}

}  // namespace

bool CellStream::cellAt(std::size_t at) const {
    if (at >= cellCount) return false;
    return (words[at >> 6] >> (63 - (at & 63)) & 1) != 0;
}

std::uint16_t CellStream::cellsAt(std::size_t at) const {
    if (at >= cellCount) return 0;
    const std::size_t word = at >> 6;
    const unsigned shift = at & 63;
    std::uint64_t cells = words[word] << shift;
    if (shift > 48 && word + 1 < words.size()) cells |= words[word + 1] >> (64 - shift);
    return static_cast<std::uint16_t>(cells >> 48);
}

std::uint8_t CellStream::byteAt(std::size_t at) const {
    const std::uint16_t cells = cellsAt(at);
    return static_cast<std::uint8_t>(oddCells[cells >> 8] << 4 | oddCells[cells & 0xFF]);
}

std::uint8_t CellStream::clockAt(std::size_t at) const {
    const auto cells = static_cast<std::uint16_t>(cellsAt(at) >> 1);
    return static_cast<std::uint8_t>(oddCells[cells >> 8 & 0xFF] << 4 | oddCells[cells & 0xFF]);
}

// Hands each run of sixteen cells from at on to take, with its place:
// four at a time from 64 cells while those lie in the words (the cells of
// the words past the last are all 0, as cellsAt reads them).
template <typename Take>
void eachSixteenCells(const CellStream& stream, std::size_t at, std::size_t count, Take take) {
    const std::vector<std::uint64_t>& words = stream.words;
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const std::size_t from = at + 16 * k;
        const std::size_t word = from >> 6;
        const unsigned shift = from & 63;
        if (word + 1 >= words.size()) break;
        const std::uint64_t cells = shift == 0 ? words[word] : words[word] << shift | words[word + 1] >> (64 - shift);
        for (unsigned b = 0; b < 4; ++b) take(k + b, static_cast<unsigned>(cells >> (48 - 16 * b)) & 0xFFFF);
    }
    for (; k < count; ++k) take(k, stream.cellsAt(at + 16 * k));
}

void CellStream::bytesAt(std::size_t at, std::span<std::uint8_t> bytes) const {
    eachSixteenCells(*this, at, bytes.size(), [&](std::size_t k, unsigned cells) {
        bytes[k] = static_cast<std::uint8_t>(oddCells[cells >> 8] << 4 | oddCells[cells & 0xFF]);
    });
}

void CellStream::bytesAndClocksAt(std::size_t at, std::span<std::uint8_t> data, std::span<std::uint8_t> clocks) const {
    eachSixteenCells(*this, at, data.size(), [&](std::size_t k, unsigned cells) { splitCells(cells, data[k], clocks[k]); });
}

void CellStream::pushRun(std::size_t run, std::size_t until) {
    if (cellCount >= until || run == 0) return;
    const std::size_t last = cellCount + run - 1;
    if (last >= until) {
        cellCount = until;
        if (words.size() < (cellCount + 63) / 64) words.resize((cellCount + 63) / 64, 0);
        return;
    }
    cellCount = last + 1;
    if (words.size() <= last / 64) words.resize(last / 64 + 1, 0);
    words[last / 64] |= std::uint64_t{1} << (63 - last % 64);
}

void CellStream::push(bool transition) {
    if ((cellCount >> 6) >= words.size()) words.push_back(0);
    if (transition) words[cellCount >> 6] |= std::uint64_t{1} << (63 - (cellCount & 63));
    ++cellCount;
}

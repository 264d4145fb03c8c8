#include "view/build_views.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "view/byte_lanes.h"
#include "view/code_tables.h"

const SectorBytes& hexColumnBuffer(const SectorViews& views, int codeMode) {
    switch (codeMode) {
    case 1: return views.n52View;
    case 2: return views.sjisView;
    case 3: return views.jisView;
    default: return views.sectorBuffer;
    }
}

namespace {

constexpr std::uint16_t leadToJisRow(std::uint16_t lead) {
    if (lead >= 0x60 && lead <= 0x7C) return lead - 0x3F;
    if (lead == 0x7E) return 0x3E;
    if (lead >= 0x80 && lead <= 0x9F) return lead - 0x41;
    return lead - 0x81;  // 0xE0..0xFF
}

constexpr std::uint16_t jisToShiftJis(std::uint16_t jis) {
    const unsigned row = jis >> 8;
    const unsigned cell = jis & 0xFF;
    unsigned lead = (row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0);
    unsigned trail;
    if (row & 1) {
        trail = cell + 0x1F;
        if (trail >= 0x7F) ++trail;
    } else {
        trail = cell + 0x7E;
    }
    return static_cast<std::uint16_t>((lead << 8) | (trail & 0xFF));
}

constexpr bool isKanjiLead(std::uint8_t byte) {
    return (byte >= 0x60 && byte <= 0x7C) || byte == 0x7E || (byte >= 0x80 && byte <= 0x9F) || byte >= 0xE0;
}

// Lane by lane: 0xFF where the byte can open an N5200 pair, where it can
// be the second byte of one (a cell 0x21-0x7E), and its JIS row.
ByteLanes kanjiLeads(ByteLanes b) {
    return inRange(b, 0x60, 0x7C) | equalTo(b, 0x7E) | inRange(b, 0x80, 0x9F) | inRange(b, 0xE0, 0xFF);
}

ByteLanes kanjiCells(ByteLanes b) { return inRange(b, 0x21, 0x7E); }

ByteLanes jisRows(ByteLanes b) {
    ByteLanes row = b - 0x81;  // 0xE0..0xFF
    row = selectLanes(inRange(b, 0x80, 0x9F), b - 0x41, row);
    row = selectLanes(equalTo(b, 0x7E), lanesOf(0x3E), row);
    return selectLanes(inRange(b, 0x60, 0x7C), b - 0x3F, row);
}

}  // namespace

std::uint16_t n52LeadToJisRow(std::uint16_t lead) { return leadToJisRow(lead); }

std::uint16_t jisToSjis(std::uint16_t jis) { return jisToShiftJis(jis); }

bool isN52KanjiLead(std::uint8_t byte) { return isKanjiLead(byte); }

namespace {

// Sixteen bytes of the sector through ebcdikToJis8, put together in
// registers: stored byte by byte and read back as a block, they would keep
// the read waiting until every byte had been stored.
ByteLanes convertedChunk(const std::uint8_t* sector) {
    std::uint64_t halves[2];
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < 8; ++i) word |= std::uint64_t{ebcdikToJis8[sector[8 * half + i]]} << (8 * i);
        halves[half] = word;
    }
    std::uint8_t bytes[16];
    std::memcpy(bytes, halves, sizeof bytes);
    return loadLanes(bytes);
}

}  // namespace

void buildViews(SectorViews& views) {
    // The sector sixteen bytes at a time, with a blank place on either side:
    // the byte before the first and after the last open and close no pair.
    ByteLanes chunks[16 + 2];
    chunks[0] = ByteLanes{};
    chunks[16 + 1] = ByteLanes{};
    for (std::size_t k = 0; k < 16; ++k) {
        chunks[k + 1] = convertedChunk(views.sectorBuffer.data() + 16 * k);
        storeLanes(views.n52View.data() + 16 * k, chunks[k + 1]);
    }

    // Pairs are taken greedily from the left: the second byte of a pair is
    // never tried as a first byte, and a first byte in the last place
    // stays single.
    std::uint64_t canStart[4] = {};
    for (std::size_t k = 0; k < 16; ++k) {
        const ByteLanes b = chunks[k + 1];
        const unsigned bits = laneBits(kanjiLeads(b) & kanjiCells(lanesAfter(b, chunks[k + 2])));
        canStart[k / 4] |= std::uint64_t{bits} << (16 * (k % 4));
    }
    std::uint64_t firsts[4];
    pairStarts(canStart, firsts);

    unsigned firstBefore = 0;  // whether the last byte of the chunk before opens a pair
    for (std::size_t k = 0; k < 16; ++k) {
        const ByteLanes b = chunks[k + 1];
        const unsigned firstBits = static_cast<unsigned>(firsts[k / 4] >> (16 * (k % 4))) & 0xFFFF;
        const ByteLanes first = lanesOfBits(firstBits);
        const ByteLanes second = lanesOfBits((firstBits << 1 | firstBefore) & 0xFFFF);
        firstBefore = firstBits >> 15;

        // A first byte: JIS shows its row, Shift_JIS its lead byte.
        const ByteLanes row = jisRows(b);
        const ByteLanes lead = ((row + 1) >> 1) + selectLanes((ByteLanes)(row <= 0x5E), lanesOf(0x70), lanesOf(0xB0));
        // A second byte: the Shift_JIS trail follows the parity of the row
        // of the first byte before it, which is odd where that byte is even,
        // but for 0x7E (row 0x3E).
        const ByteLanes before = lanesBefore(chunks[k], b);
        const ByteLanes oddRowBefore = equalTo(before & 1, 0) & ~equalTo(before, 0x7E);
        const ByteLanes oddTrail = (b + 0x1F) - (ByteLanes)(b + 0x1F >= 0x7F);
        const ByteLanes trail = selectLanes(oddRowBefore, oddTrail, b + 0x7E);

        storeLanes(views.jisView.data() + 16 * k, selectLanes(first, row, b));
        storeLanes(views.sjisView.data() + 16 * k, selectLanes(first, lead, selectLanes(second, trail, b)));
    }
}

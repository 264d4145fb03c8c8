#include "view/build_views.h"

#include <array>
#include <cstddef>
#include <cstring>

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

// Everything a pair needs from its first byte: the JIS row, the Shift_JIS
// lead (never 0, so 0 marks a byte that opens no pair), and whether the row
// is odd, which picks the trail.
struct PairLead {
    std::uint8_t jisRow;
    std::uint8_t sjisLead;
    std::uint8_t oddRow;
};

constexpr std::array<PairLead, 256> pairLeads = [] {
    std::array<PairLead, 256> leads{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (!isKanjiLead(static_cast<std::uint8_t>(byte))) continue;
        const std::uint16_t row = leadToJisRow(static_cast<std::uint16_t>(byte));
        leads[byte] = {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(jisToShiftJis(row << 8 | 0x21) >> 8),
                       static_cast<std::uint8_t>(row & 1)};
    }
    return leads;
}();

// The Shift_JIS trail of a second byte 0x21-0x7E by the parity of the row;
// 0 for a byte that closes no pair.
constexpr std::array<std::array<std::uint8_t, 256>, 2> pairTrails = [] {
    std::array<std::array<std::uint8_t, 256>, 2> trails{};
    for (unsigned odd = 0; odd < 2; ++odd)
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell)
            trails[odd][cell] =
                static_cast<std::uint8_t>(jisToShiftJis(static_cast<std::uint16_t>((0x20 + odd) << 8 | cell)));
    return trails;
}();

}  // namespace

std::uint16_t n52LeadToJisRow(std::uint16_t lead) { return leadToJisRow(lead); }

std::uint16_t jisToSjis(std::uint16_t jis) { return jisToShiftJis(jis); }

bool isN52KanjiLead(std::uint8_t byte) { return isKanjiLead(byte); }

void buildViews(SectorViews& views) {
    // Worked in local copies, so the stores never make the sector be read
    // again; each has a spare place at its end for the stores of a byte
    // that opens no pair.
    std::uint8_t n52[256];
    for (std::size_t i = 0; i < 256; ++i) n52[i] = ebcdikToJis8[views.sectorBuffer[i]];
    std::uint8_t jis[257];
    std::uint8_t sjis[258];
    std::memcpy(jis, n52, 256);
    std::memcpy(sjis, n52, 256);

    // Pairs are taken greedily from the left; the second byte of a pair is
    // never tried as a first byte, and a first byte in the last place stays
    // single. No branch decides a byte: on a sector of mixed bytes it would
    // be guessed wrong half the time. A byte that opens no pair stores into
    // the spare places instead.
    unsigned second = 0;  // 1 when byte i closes the pair opened at i - 1
    for (std::size_t i = 0; i < 255; ++i) {
        const PairLead lead = pairLeads[n52[i]];
        const std::uint8_t trail = pairTrails[lead.oddRow][n52[i + 1]];
        const unsigned opens = (second ^ 1u) & (lead.sjisLead != 0) & (trail != 0);
        const std::size_t at = opens != 0 ? i : 256;
        jis[at] = lead.jisRow;
        sjis[at] = lead.sjisLead;
        sjis[at + 1] = trail;
        second = opens;
    }
    std::memcpy(views.n52View.data(), n52, 256);
    std::memcpy(views.jisView.data(), jis, 256);
    std::memcpy(views.sjisView.data(), sjis, 256);
}

#include "view/build_views.h"

#include <array>
#include <cstddef>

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

// What a byte of n52View can be in a pair: 1 opens one, 2 closes one (a
// cell 0x21-0x7E), 4 its row is odd, which picks the Shift_JIS trail of
// the byte after it.
constexpr std::uint8_t opensPair = 1;
constexpr std::uint8_t closesPair = 2;
constexpr std::uint8_t oddRow = 4;
constexpr std::array<std::uint8_t, 256> pairRoles = [] {
    std::array<std::uint8_t, 256> roles{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (isKanjiLead(static_cast<std::uint8_t>(byte)))
            roles[byte] |= static_cast<std::uint8_t>(opensPair | (leadToJisRow(static_cast<std::uint16_t>(byte)) & 1 ? oddRow : 0));
        if (byte >= 0x21 && byte <= 0x7E) roles[byte] |= closesPair;
    }
    return roles;
}();

// A byte's JIS view (low) and Shift_JIS view (high), by where it stands:
// [0] alone, [1] first of a pair, [2] second of a pair whose row is even,
// [3] second of a pair whose row is odd.
constexpr std::array<std::array<std::uint16_t, 256>, 4> pairViews = [] {
    std::array<std::array<std::uint16_t, 256>, 4> views{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto alone = static_cast<std::uint16_t>(byte << 8 | byte);
        views[0][byte] = alone;
        views[1][byte] = alone;
        views[2][byte] = alone;
        views[3][byte] = alone;
        if (isKanjiLead(static_cast<std::uint8_t>(byte))) {
            const std::uint16_t row = leadToJisRow(static_cast<std::uint16_t>(byte));
            views[1][byte] = static_cast<std::uint16_t>((jisToShiftJis(row << 8 | 0x21) & 0xFF00) | row);
        }
        if (byte >= 0x21 && byte <= 0x7E) {
            for (unsigned odd = 0; odd < 2; ++odd) {
                const std::uint16_t sjis = jisToShiftJis(static_cast<std::uint16_t>((0x20 + odd) << 8 | byte));
                views[2 + odd][byte] = static_cast<std::uint16_t>((sjis & 0xFF) << 8 | byte);
            }
        }
    }
    return views;
}();

}  // namespace

std::uint16_t n52LeadToJisRow(std::uint16_t lead) { return leadToJisRow(lead); }

std::uint16_t jisToSjis(std::uint16_t jis) { return jisToShiftJis(jis); }

bool isN52KanjiLead(std::uint8_t byte) { return isKanjiLead(byte); }

void buildViews(SectorViews& views) {
    // The N52JIS view, with a blank place on either side: the byte before
    // the first and after the last open and close no pair.
    std::uint8_t n52[258] = {};
    for (std::size_t i = 0; i < 256; ++i) n52[i + 1] = ebcdikToJis8[views.sectorBuffer[i]];

    // Pairs are taken greedily from the left: the second byte of a pair is
    // never tried as a first byte, and a first byte in the last place stays
    // single. Every byte is looked up by where it stands, without a branch:
    // on a sector of mixed bytes one would be guessed wrong half the time.
    unsigned second = 0;      // 1 when this byte closes the pair the one before opened
    unsigned oddBefore = 0;   // 1 when the byte before has an odd JIS row
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t byte = n52[i + 1];
        const unsigned roles = pairRoles[byte];
        const unsigned first = (roles & pairRoles[n52[i + 2]] >> 1 & opensPair) & (second ^ 1);
        const std::uint16_t both = pairViews[first | second << 1 | (second & oddBefore)][byte];
        views.n52View[i] = byte;
        views.jisView[i] = static_cast<std::uint8_t>(both);
        views.sjisView[i] = static_cast<std::uint8_t>(both >> 8);
        oddBefore = roles >> 2 & 1;
        second = first;
    }
}

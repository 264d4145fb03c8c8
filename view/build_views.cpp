#include "view/build_views.h"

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

std::uint16_t n52LeadToJisRow(std::uint16_t lead) {
    if (lead >= 0x60 && lead <= 0x7C) return lead - 0x3F;
    if (lead == 0x7E) return 0x3E;
    if (lead >= 0x80 && lead <= 0x9F) return lead - 0x41;
    return lead - 0x81;  // 0xE0..0xFF
}

std::uint16_t jisToSjis(std::uint16_t jis) {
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

bool isN52KanjiLead(std::uint8_t byte) {
    return (byte >= 0x60 && byte <= 0x7C) || byte == 0x7E || (byte >= 0x80 && byte <= 0x9F) || byte >= 0xE0;
}

void buildViews(SectorViews& views) {
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t v = ebcdikToJis8[views.sectorBuffer[i]];
        views.n52View[i] = v;
        views.jisView[i] = v;
        views.sjisView[i] = v;
    }
    // Pairs are taken greedily from the left; the second byte of a pair is
    // never tried as a first byte, and a first byte in the last place stays single.
    std::size_t i = 0;
    while (i < 256) {
        const std::uint8_t first = views.n52View[i];
        if (i < 255 && isN52KanjiLead(first)) {
            const std::uint8_t second = views.n52View[i + 1];
            if (second >= 0x21 && second <= 0x7E) {
                const std::uint16_t row = n52LeadToJisRow(first);
                views.jisView[i] = static_cast<std::uint8_t>(row);
                views.jisView[i + 1] = second;
                const std::uint16_t sjis = jisToSjis(static_cast<std::uint16_t>(row << 8 | second));
                views.sjisView[i] = static_cast<std::uint8_t>(sjis >> 8);
                views.sjisView[i + 1] = static_cast<std::uint8_t>(sjis & 0xFF);
                i += 2;
                continue;
            }
        }
        ++i;
    }
}

#include "view/text_filter.h"

#include <cstdint>

#include "view/byte_lanes.h"

namespace {

ByteLanes sjisLeads(ByteLanes b) { return inRange(b, 0x81, 0x9F) | inRange(b, 0xE0, 0xFC); }
ByteLanes sjisTrails(ByteLanes b) { return inRange(b, 0x40, 0x7E) | inRange(b, 0x80, 0xFC); }

}  // namespace

void filterTextColumn(std::uint8_t (&text)[16], TextMedium medium) {
    const ByteLanes b = loadLanes(text);
    const ByteLanes leads = sjisLeads(b);

    // Pairs are taken greedily from the left and kept whole.
    // The last column's trail would be on the next row: after it comes a blank.
    std::uint64_t canStart[1] = {laneBits(leads & sjisTrails(lanesAfter(b, ByteLanes{})))};
    std::uint64_t firsts[1];
    pairStarts(canStart, firsts);
    const auto firstBits = static_cast<unsigned>(firsts[0]);
    const ByteLanes paired = lanesOfBits(firstBits | firstBits << 1);
    // A lead byte alone in the last column has its trail on the next row.
    const ByteLanes cut = leads & ~paired & lanesOfBits(0x8000);

    // Every other byte shows as it does alone: itself, "." or "@"; a lead
    // byte without its trail ")". Half-width katakana stay on screen only.
    ByteLanes shown = lanesOf('@');
    shown = selectLanes(inRange(b, 0x20, 0x7E), b, shown);
    if (medium == TextMedium::screen) shown = selectLanes(inRange(b, 0xA1, 0xDF), b, shown);
    shown = selectLanes(equalTo(b, 0x00), lanesOf('.'), shown);
    shown = selectLanes(leads, lanesOf(')'), shown);
    shown = selectLanes(cut, lanesOf('('), shown);

    storeLanes(text, selectLanes(paired, b, shown));
}

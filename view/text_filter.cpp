#include "view/text_filter.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// What a byte becomes in the text column when it is not part of a pair:
// itself, "." or "@"; a lead byte (which a trail after it may yet make a
// pair) ")".
constexpr std::array<std::uint8_t, 256> shownAs(TextMedium medium) {
    std::array<std::uint8_t, 256> shown{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        if (isSjisLead(b)) {
            shown[byte] = ')';
        } else if (b == 0x00) {
            shown[byte] = '.';
        } else if (b >= 0x20 && b <= 0x7E) {
            shown[byte] = b;
        } else if (medium == TextMedium::screen && b >= 0xA1 && b <= 0xDF) {
            // half-width katakana stay on screen
            shown[byte] = b;
        } else {
            shown[byte] = '@';
        }
    }
    return shown;
}

constexpr std::array<std::uint8_t, 256> onScreen = shownAs(TextMedium::screen);
constexpr std::array<std::uint8_t, 256> onPaper = shownAs(TextMedium::paper);

// Per byte: 1 when it can open a Shift_JIS pair, 2 when it can close one.
constexpr std::uint8_t opensPair = 1;
constexpr std::uint8_t closesPair = 2;
constexpr std::array<std::uint8_t, 256> pairRoles = [] {
    std::array<std::uint8_t, 256> roles{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        roles[byte] = static_cast<std::uint8_t>((isSjisLead(b) ? opensPair : 0) | (isSjisTrail(b) ? closesPair : 0));
    }
    return roles;
}();

}  // namespace

void filterTextColumn(std::uint8_t (&text)[16], TextMedium medium) {
    const std::array<std::uint8_t, 256>& shown = medium == TextMedium::screen ? onScreen : onPaper;
    // Pairs are taken greedily from the left and kept whole; every other
    // byte shows as it does alone. No branch decides a byte: a row of mixed
    // bytes would have every other one guessed wrong.
    std::uint8_t out[16];
    unsigned second = 0;  // 1 when this byte closes the pair the one before opened
    unsigned roles = pairRoles[text[0]];
    for (int k = 0; k < 15; ++k) {
        const unsigned next = pairRoles[text[k + 1]];
        const unsigned first = (roles & next >> 1 & opensPair) & (second ^ 1);
        const auto kept = static_cast<std::uint8_t>(0u - (first | second));
        out[k] = static_cast<std::uint8_t>((text[k] & kept) | (shown[text[k]] & ~kept));
        roles = next;
        second = first;
    }
    // A lead byte alone in the last column has its trail on the next row.
    const auto kept = static_cast<std::uint8_t>(0u - second);
    const auto cut = static_cast<std::uint8_t>(0u - ((roles & opensPair) & (second ^ 1)));
    out[15] = static_cast<std::uint8_t>((text[15] & kept) | ('(' & cut) | (shown[text[15]] & ~(kept | cut)));
    std::memcpy(text, out, 16);
}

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

}  // namespace

void filterTextColumn(std::uint8_t (&text)[16], TextMedium medium) {
    const std::array<std::uint8_t, 256>& shown = medium == TextMedium::screen ? onScreen : onPaper;
    // Every byte as it shows alone, with two spare places at the end; a
    // lead byte in the last column has its trail on the next row.
    std::uint8_t out[18];
    for (int k = 0; k < 16; ++k) out[k] = shown[text[k]];
    if (isSjisLead(text[15])) out[15] = '(';
    // Pairs are taken greedily from the left and put back whole, without a
    // branch per byte: a row of mixed bytes would have every other branch
    // guessed wrong. A byte that opens no pair stores into the spare places.
    unsigned second = 0;  // 1 when byte k closes the pair opened at k - 1
    for (int k = 0; k < 15; ++k) {
        const unsigned opens = (second ^ 1u) & isSjisLead(text[k]) & isSjisTrail(text[k + 1]);
        const int at = opens != 0 ? k : 16;
        out[at] = text[k];
        out[at + 1] = text[k + 1];
        second = opens;
    }
    std::memcpy(text, out, 16);
}

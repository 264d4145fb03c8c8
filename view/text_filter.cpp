#include "view/text_filter.h"

#include <array>
#include <cstdint>

namespace {

// What a byte becomes in the text column when it opens no pair: itself,
// "." or "@"; 0 for a lead byte, which depends on the byte after it.
constexpr std::array<std::uint8_t, 256> shownAs(TextMedium medium) {
    std::array<std::uint8_t, 256> shown{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        if (isSjisLead(b)) {
            shown[byte] = 0;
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
    for (int k = 0; k < 16; ++k) {
        const std::uint8_t as = shown[text[k]];
        if (as != 0) {
            text[k] = as;
        } else if (k == 15) {
            text[k] = '(';
        } else if (isSjisTrail(text[k + 1])) {
            ++k;
        } else {
            text[k] = ')';
        }
    }
}

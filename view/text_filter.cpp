#include "view/text_filter.h"

#include <array>
#include <cstdint>
#include <cstring>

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

// Whether all 16 bytes are printable ASCII (0x20-0x7E), which both media
// show as they are: eight bytes at a time, a lane's high bit set for a byte
// that has its own high bit, lies below 0x20 or is 0x7F.
bool allPrintable(const std::uint8_t (&text)[16]) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = ones * 0x80;
    std::uint64_t words[2];
    std::memcpy(words, text, sizeof words);
    std::uint64_t odd = 0;
    for (const std::uint64_t word : words) {
        const std::uint64_t notDelete = word ^ (ones * 0x7F);
        odd |= word | ((word - ones * 0x20) & ~word) | ((notDelete - ones) & ~notDelete);
    }
    return (odd & highs) == 0;
}

}  // namespace

void filterTextColumn(std::uint8_t (&text)[16], TextMedium medium) {
    if (allPrintable(text)) return;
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

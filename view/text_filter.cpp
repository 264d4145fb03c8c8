#include "view/text_filter.h"

void filterTextColumn(std::uint8_t (&text)[16], TextMedium medium) {
    for (int k = 0; k < 16; ++k) {
        const std::uint8_t byte = text[k];
        if (isSjisLead(byte)) {
            if (k == 15) {
                text[k] = '(';
            } else if (isSjisTrail(text[k + 1])) {
                ++k;
            } else {
                text[k] = ')';
            }
        } else if (byte == 0x00) {
            text[k] = '.';
        } else if (byte >= 0x20 && byte <= 0x7E) {
            // printable ASCII stays
        } else if (medium == TextMedium::screen && byte >= 0xA1 && byte <= 0xDF) {
            // half-width katakana stay on screen
        } else {
            text[k] = '@';
        }
    }
}

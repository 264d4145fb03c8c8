/*
 * Walks the text once, copying printable ASCII and well-formed UTF-8 and turning the rest into
 * escapes. utf8Length() judges each byte from 0x80 up, and its 0 sends that byte to
 * appendEscape().
 */
#include "host/text/printable_text.h"

#include <cstdint>

namespace {

void appendEscape(std::string& out, std::uint8_t byte) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (byte) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused here, before the loop could read past
    // it.
    if (at + length > text.size()) return 0;
    // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
    // E3 81 82 starts as 3, becomes 0xC1, then 0x3042.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms: E0 80 80 has the right shape but gives
    // 0, below 0x800.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        const std::size_t length = byte >= 0x80 ? utf8Length(text, at) : 0;
        // C1 controls, U+0080 to U+009F, are two bytes C2 80 to C2 9F.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0;
        if (length == 0 || c1) {
            // A bad byte is escaped alone, so the next one is judged afresh and may start a valid
            // character.
            for (std::size_t i = 0; i < (c1 ? 2u : 1u); ++i) appendEscape(out, static_cast<std::uint8_t>(text[at + i]));
            at += c1 ? 2 : 1;
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

/*
 * Builds the half-width katakana glyphs at compile time and finds the CP932 code of a Unicode
 * character by binary search in the sorted table.
 */
#include "host/cp932_table.h"

#include <algorithm>
#include <array>

namespace cp932 {

namespace {

constexpr std::array<Glyph, 0xDF - 0xA1 + 1> makeKatakana() {
    std::array<Glyph, 0xDF - 0xA1 + 1> glyphs{};
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const unsigned codePoint = 0xFF61 + static_cast<unsigned>(i);
        // Three-byte UTF-8: U+FF61 becomes EF BD A1.
        glyphs[i].utf8[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        glyphs[i].utf8[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        glyphs[i].utf8[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        glyphs[i].length = 3;
        glyphs[i].codePoint = static_cast<std::uint16_t>(codePoint);
        glyphs[i].flags = 0;
    }
    return glyphs;
}

}  // namespace

// The header's extern declaration gives this external linkage; constexpr alone would keep it
// local.
constexpr std::array<Glyph, 0xDF - 0xA1 + 1> katakanaGlyphs = makeKatakana();

int fromCodePoint(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    if (codePoint > 0xFFFF) return -1;
    const Encoding* begin = fromUnicodeTable;
    const Encoding* end = fromUnicodeTable + fromUnicodeCount;
    const Encoding* found = std::lower_bound(begin, end, codePoint, [](const Encoding& entry, char32_t wanted) {
        return entry.codePoint < wanted;
    });
    // The search stops at the first entry not below codePoint, which may be another character.
    if (found == end || found->codePoint != codePoint) return -1;
    return found->bytes;
}

}  // namespace cp932

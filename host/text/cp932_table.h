#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Shift-JIS as Windows code page 932 sees it, looked up without iconv: the
// double-byte half of the table is generated at build time from the C
// library's own CP932 converter.
namespace cp932 {

// How one character is drawn on a UTF-8 terminal.
struct Glyph {
    char utf8[3];
    std::uint8_t length;  // bytes of utf8 in use
    std::uint16_t codePoint;
    std::uint8_t flags;
};

namespace glyphFlag {
// The terminal may draw it one column wide although the PC-98 gives it two.
inline constexpr std::uint8_t ambiguousWidth = 0x01;
// A user-defined or unassigned code, drawn as the geta mark.
inline constexpr std::uint8_t substitute = 0x02;
}  // namespace glyphFlag

// U+3013, the geta mark: two columns on every terminal.
inline constexpr std::uint16_t getaMark = 0x3013;

constexpr bool isLeadByte(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
constexpr bool isTrailByte(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}
constexpr bool isHalfWidthKatakana(std::uint8_t byte) { return byte >= 0xA1 && byte <= 0xDF; }

inline constexpr std::size_t leadCount = 31 + 29;
inline constexpr std::size_t trailCount = 63 + 125;
inline constexpr std::size_t pairCount = leadCount * trailCount;

// Where a lead byte's row of pairs starts, and a trail byte's place in a
// row: looked up, as the translator does it for every pair on the screen.
// Bytes that are no lead or no trail give 0.
inline constexpr std::array<std::uint16_t, 256> pairRowStarts = [] {
    std::array<std::uint16_t, 256> starts{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (!isLeadByte(static_cast<std::uint8_t>(byte))) continue;
        const unsigned row = byte <= 0x9F ? byte - 0x81 : byte - 0xE0 + 31;
        starts[byte] = static_cast<std::uint16_t>(row * trailCount);
    }
    return starts;
}();
inline constexpr std::array<std::uint8_t, 256> pairColumns = [] {
    std::array<std::uint8_t, 256> columns{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (!isTrailByte(static_cast<std::uint8_t>(byte))) continue;
        columns[byte] = static_cast<std::uint8_t>(byte <= 0x7E ? byte - 0x40 : byte - 0x80 + 63);
    }
    return columns;
}();

// Position of a valid lead/trail pair in pairGlyphWords.
constexpr std::size_t pairIndex(std::uint8_t lead, std::uint8_t trail) {
    return std::size_t{pairRowStarts[lead]} + pairColumns[trail];
}

// A glyph packed in one word, as the table of pairs keeps it, small enough
// to stay in the cache: the UTF-8 bytes from the lowest byte up, the length
// in bits 24-25, the flags from bit 28.
namespace glyphWord {
inline constexpr unsigned lengthShift = 24;
inline constexpr std::uint32_t lengthMask = 0x3;
inline constexpr unsigned flagsShift = 28;
}  // namespace glyphWord

constexpr std::uint32_t wordOfGlyph(const Glyph& glyph) {
    return static_cast<std::uint8_t>(glyph.utf8[0]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(glyph.utf8[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(glyph.utf8[2])) << 16 |
           std::uint32_t{glyph.length} << glyphWord::lengthShift | std::uint32_t{glyph.flags} << glyphWord::flagsShift;
}

// The glyph of a word, its code point read back from the UTF-8 (two or three bytes).
constexpr Glyph glyphOfWord(std::uint32_t word) {
    Glyph glyph{};
    for (unsigned i = 0; i < 3; ++i) glyph.utf8[i] = static_cast<char>(word >> (8 * i) & 0xFF);
    glyph.length = static_cast<std::uint8_t>(word >> glyphWord::lengthShift & glyphWord::lengthMask);
    glyph.flags = static_cast<std::uint8_t>(word >> glyphWord::flagsShift);
    const unsigned first = word & 0xFF, second = word >> 8 & 0x3F, third = word >> 16 & 0x3F;
    glyph.codePoint = static_cast<std::uint16_t>(glyph.length == 2 ? (first & 0x1F) << 6 | second
                                                                   : (first & 0x0F) << 12 | second << 6 | third);
    return glyph;
}

// Every valid pair, unassigned ones included (as the geta mark).
extern const std::uint32_t pairGlyphWords[pairCount];

inline Glyph pairGlyphAt(std::size_t index) { return glyphOfWord(pairGlyphWords[index]); }
inline Glyph pairGlyph(std::uint8_t lead, std::uint8_t trail) { return pairGlyphAt(pairIndex(lead, trail)); }

// Half-width katakana 0xA1-0xDF: U+FF61-U+FF9F, one column.
inline constexpr std::array<Glyph, 0xDF - 0xA1 + 1> katakanaGlyphs = [] {
    std::array<Glyph, 0xDF - 0xA1 + 1> glyphs{};
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const unsigned codePoint = 0xFF61 + static_cast<unsigned>(i);
        glyphs[i].utf8[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        glyphs[i].utf8[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        glyphs[i].utf8[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        glyphs[i].length = 3;
        glyphs[i].codePoint = static_cast<std::uint16_t>(codePoint);
        glyphs[i].flags = 0;
    }
    return glyphs;
}();

constexpr const Glyph& katakanaGlyph(std::uint8_t byte) { return katakanaGlyphs[byte - 0xA1u]; }

// Unicode back to CP932, sorted by code point; ASCII is not in it.
struct Encoding {
    std::uint16_t codePoint;
    std::uint16_t bytes;  // one byte below 0x100, else lead * 256 + trail
};
extern const Encoding fromUnicodeTable[];
extern const std::size_t fromUnicodeCount;

// The CP932 bytes of a character (one byte below 0x100), or -1 when it has none.
int fromCodePoint(char32_t codePoint);

}  // namespace cp932

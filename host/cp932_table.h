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

// Position of a valid lead/trail pair in pairGlyphs.
constexpr std::size_t pairIndex(std::uint8_t lead, std::uint8_t trail) {
    const std::size_t row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31u;
    const std::size_t column = trail <= 0x7E ? trail - 0x40u : trail - 0x80u + 63u;
    return row * trailCount + column;
}

// Every valid pair, unassigned ones included (as the geta mark).
extern const Glyph pairGlyphs[pairCount];

inline const Glyph& pairGlyph(std::uint8_t lead, std::uint8_t trail) {
    return pairGlyphs[pairIndex(lead, trail)];
}

// Half-width katakana 0xA1-0xDF: U+FF61-U+FF9F, one column.
extern const std::array<Glyph, 0xDF - 0xA1 + 1> katakanaGlyphs;

inline const Glyph& katakanaGlyph(std::uint8_t byte) { return katakanaGlyphs[byte - 0xA1u]; }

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

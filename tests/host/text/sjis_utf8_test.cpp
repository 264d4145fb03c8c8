/*
 * Checks the CP932 tables and the two string conversions built on them. The table tests walk whole
 * ranges and compare each entry with an outside authority: iconv for the mappings, the C library's
 * wcwidth for the width marks. Short hand-written lists then pin particular characters, and the
 * malformed input that the range walks do not reach. The two directions treat failure differently:
 * towards UTF-8 a bad byte becomes "?" and an unmapped pair a geta mark, while towards CP932
 * whatever has no form is dropped.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <iconv.h>
#include <string>

#include "host/text/cp932_table.h"
#include "host/text/sjis_utf8.h"

namespace {

// iconv, asked afresh here, as the reference the built tables must agree with.
class Iconv {
public:
    // iconv_open takes the target encoding first and returns -1 cast to iconv_t when it does not
    // know the pair. Tests must therefore assert ok() before calling convert().
    Iconv(const char* to, const char* from) : converter(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(converter);
    }
    // The destructor closes the descriptor, so a copy would close it a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return converter != reinterpret_cast<iconv_t>(-1); }

    // False when iconv refuses the input.
    bool convert(const std::string& input, std::string& output) {
        // Puts the converter back in its initial state, so that an input refused in one call
        // cannot influence the next. The tests share one converter over thousands of calls.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // Room for the single characters these tests pass. Output that does not fit makes iconv
        // return -1, so convert() reports it as a refusal.
        char buffer[32];
        char* in = const_cast<char*>(input.data());
        char* out = buffer;
        std::size_t inLeft = input.size();
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        output.assign(buffer, sizeof buffer - outLeft);
        // A positive result counts inexact conversions and is accepted; only -1 is a refusal. The
        // output is assigned either way, so after false it may hold a partial result and must not
        // be used.
        return result != static_cast<std::size_t>(-1) && inLeft == 0;
    }

private:
    iconv_t converter;
};

// Handles the two- and three-byte forms, which is all a double-byte CP932 character needs; any
// other length gives 0. For the geta mark E3 80 93 the parts are 0x3000, 0 and 0x13, together
// U+3013.
char32_t decodeUtf8(const std::string& text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    if (text.size() == 2) return ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
    if (text.size() == 3) return ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    return 0;
}

const std::string geta = "\xe3\x80\x93";

}  // namespace

TEST(Cp932Table, everyDoubleBytePairAgreesWithIconvOrIsTheGetaMark) {
    Iconv toUtf8("UTF-8", "CP932");
    ASSERT_TRUE(toUtf8.ok());
    int mapped = 0;
    int substituted = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!cp932::isLeadByte(static_cast<std::uint8_t>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (!cp932::isTrailByte(static_cast<std::uint8_t>(trail))) continue;
            const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
            std::string want;
            const bool converted = toUtf8.convert(pair, want);
            const char32_t codePoint = converted ? decodeUtf8(want) : 0;
            // iconv gives user-defined codes such as F0 40 a private-use code point, which no
            // ordinary font can draw. The table is expected to treat these like unassigned pairs,
            // so a successful conversion can still end as a geta mark.
            const bool privateUse = codePoint >= 0xE000 && codePoint <= 0xF8FF;
            if (!converted || privateUse) {
                want = geta;
                ++substituted;
            } else {
                ++mapped;
            }
            const cp932::Glyph& glyph = cp932::pairGlyph(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
            ASSERT_EQ(std::string(glyph.utf8, glyph.length), want) << std::hex << lead << trail;
            // Decodes the expected text again instead of using codePoint, which still holds 0 or
            // the private-use value when the geta mark was substituted.
            ASSERT_EQ(glyph.codePoint, decodeUtf8(want)) << std::hex << lead << trail;
            ASSERT_EQ((glyph.flags & cp932::glyphFlag::substitute) != 0, !converted || privateUse)
                << std::hex << lead << trail;
        }
    }
    // Guards against an empty pass: if the byte predicates turned everything away or iconv refused
    // every pair, the comparisons above would prove little.
    EXPECT_GT(mapped, 7000);
    EXPECT_GT(substituted, 0);
}

TEST(Cp932Table, marksTheCharactersTerminalsMayDrawNarrow) {
    struct Case {
        std::uint8_t lead, trail;
        char32_t codePoint;
        bool ambiguous;
    };
    const Case cases[] = {
        {0x81, 0xA9, 0x2190, true},   // left arrow, on the help row
        {0x81, 0xAA, 0x2191, true},   // up arrow
        {0x83, 0x9F, 0x0391, true},   // Greek capital alpha
        {0x84, 0x40, 0x0410, true},   // Cyrillic capital A
        {0x84, 0x9F, 0x2500, true},   // box drawing
        {0x87, 0x40, 0x2460, true},   // circled digit one, NEC row 13
        {0x82, 0xA0, 0x3042, false},  // hiragana a
        {0x88, 0x9F, 0x4E9C, false},  // kanji
        {0x81, 0x40, 0x3000, false},  // ideographic space
        {0x81, 0xAC, 0x3013, false},  // the geta mark itself, a real character
        {0xED, 0x40, 0x7E8A, false},  // NEC-selected IBM extension
    };
    for (const Case& c : cases) {
        const cp932::Glyph& glyph = cp932::pairGlyph(c.lead, c.trail);
        EXPECT_EQ(glyph.codePoint, c.codePoint) << std::hex << int(c.lead) << int(c.trail);
        EXPECT_EQ((glyph.flags & cp932::glyphFlag::ambiguousWidth) != 0, c.ambiguous)
            << std::hex << int(c.lead) << int(c.trail);
        // Matters above all for 81 AC, whose text is the same geta mark that stands in for missing
        // characters. Only this flag tells the real one from a substitute.
        EXPECT_EQ(glyph.flags & cp932::glyphFlag::substitute, 0);
    }
    // The geta mark that stands in for user-defined and unassigned codes keeps two columns.
    EXPECT_EQ(cp932::pairGlyph(0xF0, 0x40).flags, cp932::glyphFlag::substitute);
    EXPECT_EQ(cp932::pairGlyph(0x85, 0x40).flags, cp932::glyphFlag::substitute);
}

TEST(Cp932Table, ambiguousMarksMatchTheCLibraryWidths) {
    // wcwidth answers according to LC_CTYPE, and in the plain "C" locale it would not know these
    // characters. The locale belongs to the whole process, hence the return to "C" at the end.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (std::size_t i = 0; i < cp932::pairCount; ++i) {
        const cp932::Glyph glyph = cp932::pairGlyphAt(i);
        const int width = wcwidth(static_cast<wchar_t>(glyph.codePoint));
        ASSERT_EQ((glyph.flags & cp932::glyphFlag::ambiguousWidth) != 0, width == 1) << std::hex << glyph.codePoint;
        // Needed beside the check above: a width of 0 or of -1, for an unprintable character,
        // would there pass as simply not ambiguous.
        ASSERT_TRUE(width == 1 || width == 2) << std::hex << glyph.codePoint;
    }
    std::setlocale(LC_CTYPE, "C");
}

TEST(Cp932Table, everyCodePointEncodesAsIconvDoes) {
    Iconv toCp932("CP932", "UTF-32LE");
    ASSERT_TRUE(toCp932.ok());
    int encodable = 0;
    for (char32_t codePoint = 0x20; codePoint <= 0xFFFF; ++codePoint) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
        // Four bytes, lowest first, as UTF-32LE wants; the upper two are zero because the loop
        // stops at 0xFFFF. U+6F22 becomes 22 6F 00 00. Naming the byte order in the encoding
        // spares the input a byte order mark.
        const std::string unicode = {static_cast<char>(codePoint & 0xFF), static_cast<char>((codePoint >> 8) & 0xFF),
                                     0, 0};
        std::string bytes;
        int want = -1;
        // Private-use code points have no place in typed text.
        const bool privateUse = codePoint >= 0xE000 && codePoint <= 0xF8FF;
        if (!privateUse && toCp932.convert(unicode, bytes) && (bytes.size() == 1 || bytes.size() == 2)) {
            want = static_cast<unsigned char>(bytes[0]);
            // A pair is packed with its lead byte on top: 8A BF becomes 0x8ABF. Single bytes stay
            // below 256, and -1 is left for code points with no CP932 form.
            if (bytes.size() == 2) want = want * 256 + static_cast<unsigned char>(bytes[1]);
            ++encodable;
        }
        ASSERT_EQ(cp932::fromCodePoint(codePoint), want) << std::hex << static_cast<unsigned>(codePoint);
    }
    EXPECT_GT(encodable, 7000);
    EXPECT_EQ(cp932::fromCodePoint(0x1F600), -1);
}

TEST(SjisUtf8, convertsPrintoutTextAndKeepsControlCodes) {
    struct Case {
        std::string sjis, utf8;
    };
    // The strings with a zero byte carry an explicit length of 6, since a plain literal would end
    // at the zero. 0x5C stays a backslash, not a yen sign. After a lead byte with no trail only
    // the lead turns into "?", so the space or carriage return behind it survives.
    const Case cases[] = {
        {"\x1b@\x8a\xbf\x8e\x9a\x0c\x1c\x0f\r\n", "\x1b@漢字\x0c\x1c\x0f\r\n"},
        {"\xb1\xdd\xa1\xdf", "ｱﾝ｡ﾟ"},
        {std::string("A\x5c~\x7f\x00Z", 6), std::string("A\\~\x7f\x00Z", 6)},
        {"\x81\xa9\x81\xaa", "←↑"},
        {"\xf0\x40\x85\x40", geta + geta},  // user-defined, unassigned
        {"\x80\xa0\xfd\xfe\xff", "?????"},  // bytes that start no character
        {"\x81 \x9f\x0d", "? ?\x0d"},        // lead bytes whose trail is missing
        {"X\x9f", "X?"},                    // a lead byte at the very end
    };
    for (const Case& c : cases) EXPECT_EQ(cp932ToUtf8(c.sjis), c.utf8) << c.utf8;
}

TEST(SjisUtf8, convertsUtf8TextToCp932AndDropsWhatItLacks) {
    struct Case {
        std::string utf8, sjis;
    };
    // After a broken sequence, decoding resumes at the first byte that cannot belong to it, so the
    // letter behind is kept in each case. The yen sign goes to 0x5C, which converts back as a
    // backslash, so the two directions are not exact inverses.
    const Case cases[] = {
        {"漢字ｱA", "\x8a\xbf\x8e\x9a\xb1" "A"},
        {"¥", "\x5c"},
        {"é😀x", "x"},                    // no CP932 form
        {"\xe6\xbcx", "x"},               // a character cut short
        {"\xc0\xafy", "y"},               // overlong slash
        {"\xed\xa0\x80z", "z"},           // a surrogate
        {"\xff\xfe\x80" "b", "b"},        // bytes that start nothing
        {"\xee\x80\x80", ""},             // private use
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToCp932(c.utf8), c.sjis) << c.utf8;
}

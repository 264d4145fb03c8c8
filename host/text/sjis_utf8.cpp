/*
 * Converts text between CP932 and UTF-8 in both directions. Towards UTF-8, each byte is classed as
 * ASCII, katakana or the start of a pair, and its glyph's bytes are appended. Towards CP932,
 * Utf8Reader assembles code points byte by byte and fromCodePoint() looks each one up.
 */
#include "host/text/sjis_utf8.h"

#include "host/text/cp932_table.h"

Utf8Reader::Step Utf8Reader::feed(std::uint8_t byte) {
    if (remaining != 0) {
        // The byte is not consumed here, since it may itself start a character; clearing remaining
        // makes the repeated feed treat it as a first byte.
        if ((byte & 0xC0) != 0x80) {
            remaining = 0;
            return Step::restart;
        }
        value = (value << 6) | (byte & 0x3Fu);
        if (--remaining != 0) return Step::more;
        // Overlong forms, surrogates and code points past U+10FFFF are not characters.
        if (value < minimum || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return Step::invalid;
        return Step::character;
    }
    if (byte < 0x80) {
        value = byte;
        return Step::character;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        value = byte & 0x1Fu;
        minimum = 0x80;
        remaining = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        value = byte & 0x0Fu;
        minimum = 0x800;
        remaining = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        value = byte & 0x07u;
        minimum = 0x10000;
        remaining = 3;
    } else {
        return Step::invalid;
    }
    return Step::more;
}

void appendCp932AsUtf8(std::string_view text, std::string& out) {
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else if (cp932::isHalfWidthKatakana(byte)) {
            const cp932::Glyph& glyph = cp932::katakanaGlyph(byte);
            out.append(glyph.utf8, glyph.length);
        } else if (cp932::isLeadByte(byte) && i + 1 < size && cp932::isTrailByte(static_cast<std::uint8_t>(text[i + 1]))) {
            // pairGlyph() returns by value; binding it to a const reference keeps the glyph alive
            // through the append.
            const cp932::Glyph& glyph = cp932::pairGlyph(byte, static_cast<std::uint8_t>(text[i + 1]));
            out.append(glyph.utf8, glyph.length);
            ++i;
        } else {
            out.push_back('?');
        }
    }
}

std::string cp932ToUtf8(std::string_view text) {
    std::string out;
    // A pair grows from two bytes to three; katakana grow from one to three, so the string may
    // still have to reallocate.
    out.reserve(text.size() * 3 / 2);
    appendCp932AsUtf8(text, out);
    return out;
}

std::string utf8ToCp932(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Utf8Reader reader;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        Utf8Reader::Step step = reader.feed(byte);
        // One repeat is enough, as a reader with nothing pending never answers restart. For E3 41
        // the E3 is dropped and 41 comes out as 'A'.
        if (step == Utf8Reader::Step::restart) step = reader.feed(byte);
        if (step != Utf8Reader::Step::character) continue;
        const int bytes = cp932::fromCodePoint(reader.codePoint());
        if (bytes < 0) continue;
        // The lead goes first: 0x82A0 is written as 82 A0.
        if (bytes >= 0x100) out.push_back(static_cast<char>(bytes >> 8));
        out.push_back(static_cast<char>(bytes & 0xFF));
    }
    return out;
}

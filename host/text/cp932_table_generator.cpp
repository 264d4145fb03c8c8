// Writes the CP932 tables the terminal and the printer draw with, asking
// the C library's iconv for every double-byte pair and every code point of
// the Basic Multilingual Plane, and wcwidth() under C.UTF-8 for the width a
// terminal gives each one.
//
// usage: cp932_table_generator OUTPUT.cpp

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <string>

namespace {

constexpr std::uint32_t getaMark = 0x3013;

bool isLeadByte(unsigned byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
bool isTrailByte(unsigned byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }
bool isPrivateUse(std::uint32_t codePoint) { return codePoint >= 0xE000 && codePoint <= 0xF8FF; }

// One conversion from scratch; false unless the whole input became output.
bool convert(iconv_t converter, const char* input, std::size_t inputLength, char* output, std::size_t& outputLength) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input);
    char* out = output;
    std::size_t inLeft = inputLength;
    std::size_t outLeft = outputLength;
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    outputLength -= outLeft;
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    // Flush a converter that holds back state.
    return iconv(converter, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
}

std::uint32_t readUtf32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// One glyph word: the UTF-8 bytes (two or three; every pair maps above
// ASCII) from the lowest byte up, the length in bits 24-25, the flags from bit 28.
void appendGlyph(std::string& out, std::uint32_t codePoint, bool ambiguous, bool substitute) {
    const std::uint32_t flags = (ambiguous ? 1u : 0u) | (substitute ? 2u : 0u);
    std::uint32_t word = 0;
    if (codePoint < 0x800) {
        word = (0xC0u | (codePoint >> 6)) | (0x80u | (codePoint & 0x3F)) << 8 | 2u << 24;
    } else {
        word = (0xE0u | (codePoint >> 12)) | (0x80u | ((codePoint >> 6) & 0x3F)) << 8 |
               (0x80u | (codePoint & 0x3F)) << 16 | 3u << 24;
    }
    word |= flags << 28;
    char line[24];
    std::snprintf(line, sizeof line, "0x%08X,\n", static_cast<unsigned>(word));
    out += line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        std::fprintf(stderr, "%s: the C.UTF-8 locale is not available\n", argv[0]);
        return 1;
    }
    iconv_t toUnicode = iconv_open("UTF-32LE", "CP932");
    iconv_t fromUnicode = iconv_open("CP932", "UTF-32LE");
    if (toUnicode == reinterpret_cast<iconv_t>(-1) || fromUnicode == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "%s: iconv has no CP932 converter: %s\n", argv[0], std::strerror(errno));
        return 1;
    }

    std::string out;
    out.reserve(1 << 20);
    out += "// Generated at build time by cp932_table_generator from iconv's CP932. Do not edit.\n"
           "#include \"host/text/cp932_table.h\"\n\n"
           "namespace cp932 {\n\n"
           "const std::uint32_t pairGlyphWords[pairCount] = {\n";

    int mapped = 0;
    int ambiguous = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLeadByte(lead)) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (!isTrailByte(trail)) continue;
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char unicode[16];
            std::size_t length = sizeof unicode;
            std::uint32_t codePoint = getaMark;
            bool substitute = true;
            if (convert(toUnicode, pair, 2, unicode, length) && length == 4) {
                const std::uint32_t converted = readUtf32(unicode);
                if (converted >= 0x80 && converted <= 0xFFFF && !isPrivateUse(converted)) {
                    codePoint = converted;
                    substitute = false;
                }
            }
            const int width = wcwidth(static_cast<wchar_t>(codePoint));
            if (!substitute && width != 1 && width != 2) {
                std::fprintf(stderr, "%s: %02X%02X maps to U+%04X of width %d\n", argv[0], lead, trail,
                             static_cast<unsigned>(codePoint), width);
                return 1;
            }
            mapped += substitute ? 0 : 1;
            ambiguous += width == 1 ? 1 : 0;
            appendGlyph(out, codePoint, width == 1, substitute);
        }
    }
    out += "};\n\n";

    // A CP932 whose iconv knows only part of the set would draw most of a disk as geta marks.
    if (mapped < 7000 || ambiguous == 0) {
        std::fprintf(stderr, "%s: iconv's CP932 looks incomplete (%d pairs mapped, %d ambiguous)\n", argv[0], mapped,
                     ambiguous);
        return 1;
    }

    out += "const Encoding fromUnicodeTable[] = {\n";
    int encodings = 0;
    for (std::uint32_t codePoint = 0x80; codePoint <= 0xFFFF; ++codePoint) {
        if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || isPrivateUse(codePoint)) continue;
        const char unicode[4] = {static_cast<char>(codePoint & 0xFF), static_cast<char>((codePoint >> 8) & 0xFF), 0,
                                 0};
        char bytes[8];
        std::size_t length = sizeof bytes;
        if (!convert(fromUnicode, unicode, 4, bytes, length) || length == 0 || length > 2) continue;
        const unsigned first = static_cast<unsigned char>(bytes[0]);
        const unsigned value = length == 1 ? first : first * 256 + static_cast<unsigned char>(bytes[1]);
        // Nothing typed may arrive as a control code or as a byte the screen cannot draw.
        if (length == 1 && value < 0x20) continue;
        if (length == 2 && !(isLeadByte(first) && isTrailByte(static_cast<unsigned char>(bytes[1])))) continue;
        char line[48];
        std::snprintf(line, sizeof line, "{0x%04X, 0x%04X},\n", static_cast<unsigned>(codePoint), value);
        out += line;
        ++encodings;
    }
    out += "};\n\n";
    char count[80];
    std::snprintf(count, sizeof count, "const std::size_t fromUnicodeCount = %d;\n\n", encodings);
    out += count;
    out += "}  // namespace cp932\n";
    iconv_close(toUnicode);
    iconv_close(fromUnicode);

    // Write beside the target and rename, so an interrupted build leaves no half table.
    const std::string temporary = std::string(argv[1]) + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], temporary.c_str(), std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}

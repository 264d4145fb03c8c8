/*
 * Converts between UTF-8 and CP932 with iconv: towards CP932 unconvertible input throws, while
 * towards UTF-8 each offending byte becomes "?" and conversion goes on.
 */
#include "doubles/sjis.h"

#include <iconv.h>

#include <stdexcept>

namespace {

std::string convert(const char* to, const char* from, std::string_view input, bool lenient) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    // The loop never grows this buffer, so it must fit the worst case: a one-byte half-width
    // katakana becomes three bytes in UTF-8.
    std::string out(input.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (!lenient) {
            iconv_close(cd);
            throw std::runtime_error("iconv could not convert");
        }
        // A broken pair (half a character cut off by the range asked for) shows as "?".
        *o++ = '?';
        --outLeft;
        // iconv leaves in at the offending byte, so skipping one resumes right after it.
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string sjis(std::string_view utf8Text) { return convert("CP932", "UTF-8", utf8Text, false); }
std::string utf8(std::string_view sjisBytes) { return convert("UTF-8", "CP932", sjisBytes, true); }

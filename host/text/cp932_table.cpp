/*
 * Finds a character's CP932 bytes by binary search, after answering ASCII directly and refusing
 * code points beyond the table's 16-bit keys.
 */
#include "host/text/cp932_table.h"

#include <algorithm>

namespace cp932 {

int fromCodePoint(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    if (codePoint > 0xFFFF) return -1;
    const Encoding* begin = fromUnicodeTable;
    const Encoding* end = fromUnicodeTable + fromUnicodeCount;
    const Encoding* found = std::lower_bound(begin, end, codePoint, [](const Encoding& entry, char32_t wanted) {
        return entry.codePoint < wanted;
    });
    // lower_bound may stop at the next larger code point.
    if (found == end || found->codePoint != codePoint) return -1;
    return found->bytes;
}

}  // namespace cp932

/*
 * Lowers ASCII letters and searches blank-separated lists word by word; isSpelling() lowers both
 * sides first, so listed() can compare exactly.
 */
#include "host/text/word_lists.h"

std::string lowered(std::string_view text) {
    std::string low(text);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return low;
}

bool listed(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        // At the last word blank is npos, and substr takes all that is left.
        if (list.substr(0, blank) == word) return true;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

bool isSpelling(std::string_view value, std::string_view spellings) { return listed(lowered(spellings), lowered(value)); }

#pragma once

#include <string>
#include <string_view>

// Words as the programs compare names, extensions and spellings: ASCII
// letters lowered, lists written as words with one blank between them.

// The text with A-Z lowered; every other byte as it is.
std::string lowered(std::string_view text);

// Whether the blank-separated list holds the word, exactly.
bool listed(std::string_view list, std::string_view word);

// Whether value is one of the blank-separated spellings, letters compared
// without regard to case: "UTF-8" is one of "utf8 utf-8".
bool isSpelling(std::string_view value, std::string_view spellings);

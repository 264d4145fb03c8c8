#pragma once

#include <string>
#include <string_view>

// Test-side conversions between UTF-8 and Shift-JIS (CP932), so expectations
// can be written readably.
std::string sjis(std::string_view utf8);
std::string utf8(std::string_view sjisBytes);

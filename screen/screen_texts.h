#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::size_t titleNoticeColumns = 27;

// The screen's texts in Shift-JIS, every column a byte.
extern const std::string_view titleLeftText;   // 32 columns
extern const std::array<char, titleNoticeColumns> defaultTitleNotice;
extern const std::string_view titleRightText;  // 21 columns
extern const std::string_view helpRowText;     // 80 columns
extern const std::array<std::string_view, 4> codeNames;    // 6 columns each
extern const std::array<std::string_view, 2> memoryNames;  // 4 columns each

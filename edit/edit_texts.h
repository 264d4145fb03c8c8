#pragma once

#include <string_view>

extern const std::string_view modifyBannerText;  // 80 columns, row 24
extern const std::string_view copyPromptText;     // 79 columns, row 24
extern const std::string_view discardPromptText;  // 79 columns, row 24

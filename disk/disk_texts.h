#pragma once

#include <cstdint>
#include <string_view>

// The message for a failed request, chosen on the whole status word.
std::string_view diskErrorMessage(std::uint16_t status);

extern const std::string_view driveQuestionFormat;   // "FD :%1d ..." with the drive
extern const std::string_view pressAnyKeyText;
extern const std::string_view writeBackPromptText;   // 45 columns
extern const std::string_view writeBackShortEraseText;  // 48 columns, after N
extern const std::string_view writeBackLongEraseText;   // 57 columns, after a write

#pragma once

#include <cstdint>
#include <string>

// A disk BIOS result as the drive verbs report it: "good", "data CRC
// error (B0)", "not found (C0)".
std::string resultName(std::uint8_t result);

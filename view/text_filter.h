#pragma once

#include <cstdint>

enum class TextMedium { screen, paper };

// Makes one row's 16 bytes of sjisView safe to show: a pair stays whole, a
// lead byte without its trail becomes ")" (or "(" in the last column, whose
// trail is on the next row), 0x00 becomes ".", and every other byte that the
// medium cannot show becomes "@". Half-width katakana stay on screen only.
void filterTextColumn(std::uint8_t (&text)[16], TextMedium medium);

constexpr bool isSjisLead(std::uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
constexpr bool isSjisTrail(std::uint8_t byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }

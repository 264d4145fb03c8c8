#pragma once

#include <array>
#include <cstdint>

// EBCDIK (the N5200's EBCDIC with half-width katakana) to JIS8 and back.
// Each is a permutation of the 256 byte values and the exact inverse of the
// other, so a sector survives the round trip in every byte nobody edited.
extern const std::array<std::uint8_t, 256> ebcdikToJis8;
extern const std::array<std::uint8_t, 256> jis8ToEbcdik;

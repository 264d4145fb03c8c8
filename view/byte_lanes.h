#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Sixteen bytes worked on side by side, one lane each, through the
// compiler's vector extension (SSE2 on x86-64, NEON on ARM). A comparison
// gives 0xFF in every lane where it holds and 0 elsewhere; that mask picks
// between two lanes with selectLanes. The views and the text column are
// pure arithmetic on a byte and its neighbours, so a row or a sector goes
// through without one branch per byte.
using ByteLanes = std::uint8_t __attribute__((vector_size(16)));

// laneBits and lanesOfBits take lane 0 as the low byte of a 64-bit word.
static_assert(std::endian::native == std::endian::little, "the lane bits are laid out for a little-endian machine");

inline ByteLanes loadLanes(const std::uint8_t* from) {
    ByteLanes lanes;
    std::memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

inline void storeLanes(std::uint8_t* to, ByteLanes lanes) { std::memcpy(to, &lanes, sizeof lanes); }

inline ByteLanes lanesOf(std::uint8_t value) { return ByteLanes{} + value; }

// 0xFF where the lane lies in low..high.
inline ByteLanes inRange(ByteLanes bytes, std::uint8_t low, std::uint8_t high) {
    return (ByteLanes)(bytes - low <= static_cast<std::uint8_t>(high - low));
}

inline ByteLanes equalTo(ByteLanes bytes, std::uint8_t value) { return (ByteLanes)(bytes == value); }

// Where mask holds, the lane of whenSet, elsewhere that of otherwise.
inline ByteLanes selectLanes(ByteLanes mask, ByteLanes whenSet, ByteLanes otherwise) {
    return (mask & whenSet) | (~mask & otherwise);
}

// The lanes as two 64-bit words, lane 0 lowest in the first: a view of the
// same register, not a trip through memory.
using WordLanes = std::uint64_t __attribute__((vector_size(16)));

// One bit per lane, lane 0 lowest, set where the mask holds (every lane of
// a mask is 0 or 0xFF). On x86-64 that is one instruction, which gathers
// the top bits; elsewhere a multiply gathers the low bit of each of eight
// bytes into the top byte of a word.
inline unsigned laneBits(ByteLanes mask) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(mask)));
#else
    constexpr std::uint64_t lowBits = 0x0101010101010101;
    constexpr std::uint64_t gather = 0x0102040810204080;
    const WordLanes words = (WordLanes)mask & lowBits;
    return static_cast<unsigned>((words[0] * gather) >> 56 | (words[1] * gather) >> 56 << 8);
#endif
}

// The other way: 0xFF in each lane whose bit (lane 0 lowest) is set. Each
// eight bits are copied into every byte of their half, and byte k of a half
// keeps bit k. On x86-64 the copies are four shuffles of the register;
// elsewhere a multiply makes them.
inline ByteLanes lanesOfBits(unsigned bits) {
#if defined(__SSE2__)
    __m128i spread = _mm_cvtsi32_si128(static_cast<int>(bits));
    spread = _mm_unpacklo_epi8(spread, spread);
    spread = _mm_unpacklo_epi16(spread, spread);
    spread = _mm_shuffle_epi32(spread, 0x50);
    const __m128i bitOfByte = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201));
    return reinterpret_cast<ByteLanes>(_mm_cmpeq_epi8(_mm_and_si128(spread, bitOfByte), bitOfByte));
#else
    constexpr std::uint64_t everyByte = 0x0101010101010101;
    constexpr std::uint64_t bitOfByte = 0x8040201008040201;
    const WordLanes words = {(bits & 0xFF) * everyByte, (bits >> 8 & 0xFF) * everyByte};
    return (ByteLanes)(((ByteLanes)(words & bitOfByte)) != 0);
#endif
}

// Each lane's right-hand neighbour, the first lane of next after the last.
// Each half is a shift of the register with zeros coming in.
inline ByteLanes lanesAfter(ByteLanes lanes, ByteLanes next) {
    constexpr ByteLanes zero{};
    return __builtin_shufflevector(lanes, zero, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16) |
           __builtin_shufflevector(zero, next, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16);
}

// Each lane's left-hand neighbour, the last lane of before ahead of the first.
inline ByteLanes lanesBefore(ByteLanes before, ByteLanes lanes) {
    constexpr ByteLanes zero{};
    return __builtin_shufflevector(before, zero, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16) |
           __builtin_shufflevector(zero, lanes, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
}

// Pairs taken greedily from the left out of the places where one can start
// (bit i: a first byte at i and a second byte at i + 1 that fits it): in
// every run of such places the first, third, fifth... start a pair, as a
// byte-by-byte scan would take them. Adding a run's lowest bit to the run
// clears it, so c & ~(c + starts at even places) are the runs that begin at
// an even place; in those the even places start pairs, in the others the
// odd ones. The words hold places 0-63, 64-127, ... and the carry of the
// sum runs on from one word to the next with the run.
template <std::size_t Words>
void pairStarts(const std::uint64_t (&canStart)[Words], std::uint64_t (&starts)[Words]) {
    constexpr std::uint64_t evenPlaces = 0x5555555555555555;
    std::uint64_t before = 0;  // the highest place of the word before, as bit 0
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < Words; ++w) {
        const std::uint64_t runs = canStart[w];
        const std::uint64_t runStarts = runs & ~(runs << 1 | before);
        std::uint64_t sum = runs + (runStarts & evenPlaces);
        std::uint64_t carryOut = sum < runs;
        sum += carry;
        carryOut |= sum < carry;
        const std::uint64_t evenRuns = runs & ~sum;
        starts[w] = (evenRuns & evenPlaces) | (runs & ~evenRuns & ~evenPlaces);
        before = runs >> 63;
        carry = carryOut;
    }
}

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Teledisk's "advanced" compression: LZ77 over a 4096-byte ring with
// matches of 3 to 60 bytes, the literals and match lengths coded by an
// adaptive Huffman tree, the match distances by a fixed prefix code.
namespace td0Lzhuf {

inline constexpr std::size_t ringSize = 4096;
inline constexpr std::size_t longestMatch = 60;
inline constexpr std::size_t shortestMatch = 3;
inline constexpr std::size_t firstRingWrite = ringSize - longestMatch;
inline constexpr std::uint8_t ringFill = 0x20;
inline constexpr unsigned symbols = 256 + longestMatch - shortestMatch + 1;  // 314

// The adaptive tree both sides keep: each symbol coded moves up as it grows
// more frequent.
class HuffmanTree {
public:
    HuffmanTree();

    // The symbol's code, first bit first, as the tree stands now.
    std::vector<bool> codeOf(unsigned symbol) const;
    // Walks from the root one bit at a time: the node reached, which is a
    // symbol once isSymbol() says so.
    unsigned root() const { return rootNode; }
    unsigned child(unsigned node, bool bit) const { return children[node] + (bit ? 1 : 0); }
    bool isSymbol(unsigned node) const { return children[node] >= nodes; }
    unsigned symbolAt(unsigned node) const { return children[node] - nodes; }

    // Counts one more use of the symbol and reorders the tree.
    void count(unsigned symbol);

private:
    static constexpr unsigned nodes = 2 * symbols - 1;  // 627
    static constexpr unsigned rootNode = nodes - 1;
    static constexpr unsigned rebuildAt = 0x8000;

    void rebuild();

    std::array<unsigned, nodes + 1> frequency{};          // one sentinel past the root
    std::array<unsigned, nodes> children{};               // first child's node, or nodes + symbol
    std::array<unsigned, nodes + symbols> parents{};      // of nodes, then of symbols
};

// The high six bits of a match distance: how many bits code them and the
// code itself, as the decoder reads them from the first byte.
struct DistanceCode {
    unsigned bits = 0;
    unsigned code = 0;
};
DistanceCode distanceCode(unsigned high);
// The high six bits and the bits the first byte of a distance takes.
unsigned distanceHigh(std::uint8_t firstByte);
unsigned distanceBits(std::uint8_t firstByte);

// The bytes of a compressed stream, up to the end of its input. Returns
// nothing when they would grow past limit bytes.
std::optional<std::vector<std::uint8_t>> expand(std::span<const std::uint8_t> packed, std::size_t limit);

}  // namespace td0Lzhuf

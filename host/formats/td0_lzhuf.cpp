/*
 * Expands a bit stream into bytes by walking an adaptive tree for each symbol, then either
 * emitting a literal or copying a match out of a ring of recent output. The tree is an array
 * ordered by frequency, with siblings side by side, and each decoded symbol is counted before the
 * next walk because the following codes depend on it. Distances bypass the tree and use a fixed
 * prefix code. codeOf and distanceCode go the other way, giving the bits for a symbol or for the
 * high part of a distance.
 */
#include "host/formats/td0_lzhuf.h"

#include <algorithm>

namespace td0Lzhuf {

HuffmanTree::HuffmanTree() {
    for (unsigned symbol = 0; symbol < symbols; ++symbol) {
        frequency[symbol] = 1;
        children[symbol] = nodes + symbol;
        parents[nodes + symbol] = symbol;
    }
    // Each inner node joins the next two nodes below it.
    for (unsigned first = 0, node = symbols; node < nodes; first += 2, ++node) {
        frequency[node] = frequency[first] + frequency[first + 1];
        children[node] = first;
        parents[first] = parents[first + 1] = node;
    }
    // The search in count() stops at this sentinel: the rebuild at 0x8000 keeps every real
    // frequency below it.
    frequency[nodes] = 0xFFFF;
    // No inner node ever has parent 0, so a parent of 0 marks the top and ends the climb in
    // count().
    parents[rootNode] = 0;
}

std::vector<bool> HuffmanTree::codeOf(unsigned symbol) const {
    std::vector<bool> bits;
    // Pairs of children start at even nodes, so an odd node is the second child and was reached by
    // a 1 bit. The climb yields the last bit first, hence the reversal.
    for (unsigned node = parents[nodes + symbol]; node != rootNode; node = parents[node]) bits.push_back(node % 2 == 1);
    std::reverse(bits.begin(), bits.end());
    return bits;
}

void HuffmanTree::count(unsigned symbol) {
    if (frequency[rootNode] == rebuildAt) rebuild();
    // The symbol's leaf may itself be node 0, so the loop tests for 0 only after its first pass.
    unsigned node = parents[nodes + symbol];
    do {
        const unsigned grown = ++frequency[node];
        // The nodes stay ordered by frequency: a node that passes the ones
        // after it trades places with the last of them it passed.
        if (grown > frequency[node + 1]) {
            unsigned passed = node + 1;
            while (grown > frequency[passed + 1]) ++passed;
            frequency[node] = frequency[passed];
            frequency[passed] = grown;

            // Only the contents trade places; both positions keep their own parents. An inner node
            // has two children to repoint, a leaf just its symbol's one entry.
            const unsigned moving = children[node];
            parents[moving] = passed;
            if (moving < nodes) parents[moving + 1] = passed;
            const unsigned other = children[passed];
            children[passed] = moving;
            parents[other] = node;
            if (other < nodes) parents[other + 1] = node;
            children[node] = other;
            node = passed;
        }
        node = parents[node];
    } while (node != 0);
}

void HuffmanTree::rebuild() {
    // The symbols, their counts halved, packed at the bottom in the order they stood.
    unsigned leaves = 0;
    for (unsigned node = 0; node < nodes; ++node) {
        if (children[node] < nodes) continue;
        // Rounding up keeps a count of 1 at 1, so no symbol drops to zero.
        frequency[leaves] = (frequency[node] + 1) / 2;
        children[leaves] = children[node];
        ++leaves;
    }
    // Inner nodes anew, each put where its frequency keeps the order.
    for (unsigned first = 0, node = symbols; node < nodes; first += 2, ++node) {
        // The sum is no less than either child, so the new node lands above both, and the shift
        // never moves a node that already has a parent.
        const unsigned joined = frequency[first] + frequency[first + 1];
        unsigned place = node;
        while (place > 0 && joined < frequency[place - 1]) --place;
        for (unsigned moved = node; moved > place; --moved) {
            frequency[moved] = frequency[moved - 1];
            children[moved] = children[moved - 1];
        }
        frequency[place] = joined;
        children[place] = first;
    }
    // Parents are set last, since the shifts above move inner nodes. The root is nobody's child
    // and keeps its 0.
    for (unsigned node = 0; node < nodes; ++node) {
        const unsigned child = children[node];
        parents[child] = node;
        if (child < nodes) parents[child + 1] = node;
    }
}

unsigned distanceHigh(std::uint8_t firstByte) {
    const unsigned b = firstByte;
    if (b < 0x20) return 0;
    if (b < 0x50) return 1 + (b - 0x20) / 16;
    if (b < 0x90) return 4 + (b - 0x50) / 8;
    if (b < 0xC0) return 12 + (b - 0x90) / 4;
    if (b < 0xF0) return 24 + (b - 0xC0) / 2;
    return 48 + (b - 0xF0);
}

unsigned distanceBits(std::uint8_t firstByte) {
    const unsigned group = firstByte >> 4;
    if (group < 2) return 3;
    if (group < 5) return 4;
    if (group < 9) return 5;
    if (group < 12) return 6;
    if (group < 15) return 7;
    return 8;
}

DistanceCode distanceCode(unsigned high) {
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        // The lowest matching byte has zeros after its prefix, and the shift drops them: high 5 is
        // first met at 0x58, giving 5 bits, code 0x0B. A value above 63 matches nothing and yields
        // zero bits.
        if (distanceHigh(byte) == high) return {distanceBits(byte), b >> (8 - distanceBits(byte))};
    }
    return {};
}

namespace {

// Bits first to last, each byte from its top bit; past the end it reads
// zeros and remembers that it ran over.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes(bytes) {}

    bool atEnd() const { return position >= bytes.size() * 8; }
    // Ending exactly on the last bit is not running over, so a symbol that uses up the input still
    // counts.
    bool ranOver() const { return position > bytes.size() * 8; }

    bool bit() {
        const std::size_t at = position++;
        if (at >= bytes.size() * 8) return false;
        return (bytes[at / 8] >> (7 - at % 8) & 1) != 0;
    }
    unsigned bits(unsigned count) {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i) value = value << 1 | (bit() ? 1 : 0);
        return value;
    }

private:
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> expand(std::span<const std::uint8_t> packed, std::size_t limit) {
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, ringSize> ring;
    ring.fill(ringFill);
    std::size_t write = firstRingWrite;
    HuffmanTree tree;
    BitReader in(packed);

    auto put = [&](std::uint8_t byte) {
        out.push_back(byte);
        ring[write] = byte;
        write = (write + 1) % ringSize;
    };

    // The stream has no length: it ends where its bits do, the last byte
    // padded with zeros, so a symbol cut short by the end is no symbol.
    while (!in.atEnd()) {
        unsigned node = tree.root();
        while (!tree.isSymbol(node)) node = tree.child(node, in.bit());
        const unsigned symbol = tree.symbolAt(node);
        if (in.ranOver()) break;
        tree.count(symbol);
        if (symbol < 256) {
            put(static_cast<std::uint8_t>(symbol));
        } else {
            const auto first = static_cast<std::uint8_t>(in.bits(8));
            // The first byte holds the prefix and the start of the six low bits; this reads the
            // remainder. For 0x5B the prefix takes 5 bits, so 3 more follow; if they are 101, low
            // is 0x1D and the distance 5 * 64 + 29 = 349.
            const unsigned rest = in.bits(distanceBits(first) - 2);
            const unsigned low = ((unsigned{first} << (distanceBits(first) - 2)) | rest) & 0x3F;
            if (in.ranOver()) break;
            const std::size_t distance = distanceHigh(first) << 6 | low;
            const std::size_t length = symbol - 256 + shortestMatch;
            // Distance 0 means the byte just written. Adding ringSize first keeps the unsigned
            // subtraction from wrapping, even at distance 4095.
            std::size_t from = (write + ringSize - distance - 1) % ringSize;
            for (std::size_t i = 0; i < length; ++i) {
                // Copying singly lets a match read bytes it has just written: distance 0 repeats
                // the last byte length times.
                put(ring[from]);
                from = (from + 1) % ringSize;
            }
        }
        // Checked after a whole symbol, so out can pass limit by one match at most before it is
        // given up; exactly limit bytes is accepted.
        if (out.size() > limit) return std::nullopt;
    }
    return out;
}

}  // namespace td0Lzhuf

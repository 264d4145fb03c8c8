#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A fuzz input for a stream that arrives in pieces: each piece is a control
// byte and then up to 127 bytes. The control byte's low seven bits give the
// piece's length (cut short at the end of the input), its top bit a pause
// after the piece: for the key decoder the time-out of a wait, for the
// screen translator the end of one write.
struct Piece {
    std::string_view bytes;
    bool pause = false;
};

template <typename Each>
void forEachPiece(const std::uint8_t* data, std::size_t size, Each each) {
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        std::size_t length = control & 0x7F;
        if (length > size - at) length = size - at;
        each(Piece{{reinterpret_cast<const char*>(data + at), length}, (control & 0x80) != 0});
        at += length;
    }
}

// The same framing from the writing side, for the seeds.
inline void appendPiece(std::string& out, std::string_view bytes, bool pause) {
    while (bytes.size() > 0x7F) {
        out.push_back(static_cast<char>(0x7F));
        out.append(bytes.substr(0, 0x7F));
        bytes.remove_prefix(0x7F);
    }
    out.push_back(static_cast<char>(bytes.size() | (pause ? 0x80 : 0x00)));
    out.append(bytes);
}

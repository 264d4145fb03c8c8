// Terminal bytes in any pieces, with time-outs between them, through the
// key decoder: every key is one byte, a wait is one of the decoder's own,
// and a time-out leaves nothing pending.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_pieces.h"
#include "fuzz/image_round_trip.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/key_definition_store.h"

namespace {

void checkWait(const KeyDecoder& decoder) {
    const int wait = decoder.waitMilliseconds();
    if (wait != -1 && wait != KeyDecoder::escapeWaitMilliseconds && wait != KeyDecoder::sequenceWaitMilliseconds)
        fuzzCheck::broken("the decoder asks for a wait of its own making");
}

void takeAll(KeyDecoder& decoder) {
    while (decoder.hasKey()) {
        const int key = decoder.takeKey();
        if (key < 0 || key > 0xFF) fuzzCheck::broken("a key that is not one byte");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static KeyDefinitionStore definitions;
    KeyDecoder decoder(definitions);
    forEachPiece(data, size, [&](const Piece& piece) {
        decoder.feed(piece.bytes);
        checkWait(decoder);
        // Keys are taken only now and then, as a viewer busy drawing would.
        if (piece.bytes.size() % 3 != 0) takeAll(decoder);
        if (piece.pause) {
            decoder.timeOut();
            if (decoder.waitMilliseconds() != -1) fuzzCheck::broken("a time-out left a sequence pending");
        }
    });
    takeAll(decoder);
    if (decoder.hasKey()) fuzzCheck::broken("keys left after all were taken");
    return 0;
}

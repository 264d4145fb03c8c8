// Any PC-98 output, written in any pieces, through the UTF-8 screen
// translator: nothing is written past the room it asks for, what the
// terminal gets is UTF-8 and the same however the output was cut, and the
// cursor it follows stays on the screen.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_pieces.h"
#include "fuzz/image_round_trip.h"
#include "host/terminal/utf8_screen_translator.h"

namespace {

bool isUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t value = byte;
        if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            value = byte & 0x07;
        } else if (byte >= 0xE0) {
            length = 3;
            value = byte & 0x0F;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            value = byte & 0x1F;
        } else if (byte >= 0x80) {
            return false;
        }
        if (byte > 0xF4 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        // Shortest form only, and no surrogates.
        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const AmbiguousWidth widths[] = {AmbiguousWidth::narrow, AmbiguousWidth::wide, AmbiguousWidth::unknown};
    Utf8ScreenTranslator translator(widths[data[0] % 3]);
    std::string terminal;
    std::string pending;
    std::string whole;
    forEachPiece(data + 1, size - 1, [&](const Piece& piece) {
        pending.append(piece.bytes);
        whole.append(piece.bytes);
        if (!piece.pause) return;
        // Exactly the room asked for, on the heap, so a byte past it shows.
        const std::size_t room = Utf8ScreenTranslator::room(pending.size());
        const auto out = std::make_unique<char[]>(room);
        char* const end = translator.translate(pending, out.get());
        if (end < out.get() || static_cast<std::size_t>(end - out.get()) > room)
            fuzzCheck::broken("the translator wrote past its room");
        terminal.append(out.get(), static_cast<std::size_t>(end - out.get()));
        pending.clear();
        if (translator.row() < 1 || translator.row() > Utf8ScreenTranslator::rows || translator.column() < 1 ||
            translator.column() > Utf8ScreenTranslator::columns)
            fuzzCheck::broken("the cursor left the screen");
    });
    translator.translate(pending, terminal);
    if (!isUtf8(terminal)) fuzzCheck::broken("the terminal was sent bytes that are not UTF-8");
    // Where the writes were cut makes no difference to the terminal.
    Utf8ScreenTranslator atOnce(widths[data[0] % 3]);
    std::string single;
    atOnce.translate(whole, single);
    if (single != terminal) fuzzCheck::broken("the same output cut differently reached the terminal differently");
    return 0;
}

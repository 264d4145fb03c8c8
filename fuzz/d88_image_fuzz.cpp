// The D88 row of the format table on any bytes: identify never throws, the
// reader builds a disk or throws ImageError (whatever identify said), and
// a disk it built takes a sector write that reads back as written.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/format_row_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzCheck::throughRow("D88", std::span<const std::uint8_t>(data, size));
    return 0;
}

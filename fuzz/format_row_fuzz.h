#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/image_round_trip.h"
#include "host/files/image_error.h"
#include "host/formats/image_format_table.h"
#include "host/formats/memory_image_file.h"

namespace fuzzCheck {

// One row of the format table on any bytes: its identify answers without
// throwing, its read builds a disk or throws ImageError, and a disk it
// built takes a sector write that the same row reads back as written.
// ownChecks sees the disk as read, before the write, for checks of the
// format's own; whether the read succeeded is returned.
template <typename OwnChecks>
bool throughRow(std::string_view name, std::span<const std::uint8_t> input, OwnChecks ownChecks) {
    const ImageFormatEntry* row = formatNamed(name);
    if (row == nullptr) broken("the format has no row in the table");
    if (row->identify(input.first(std::min(input.size(), probeBytes)), input.size()) < 0)
        broken("identify gave a score below 0");
    const std::string path = "fuzz." + std::string(name);
    std::unique_ptr<ImageFormat> image;
    try {
        image = row->read(MemoryImageFile(path, std::vector<std::uint8_t>(input.begin(), input.end())));
    } catch (const ImageError&) {
        return false;
    }
    ownChecks(*image);
    writeAndReadBack(*image, input, [&](const std::vector<std::uint8_t>& bytes) {
        return row->read(MemoryImageFile(path, bytes));
    });
    return true;
}

inline bool throughRow(std::string_view name, std::span<const std::uint8_t> input) {
    return throughRow(name, input, [](const ImageFormat&) {});
}

}  // namespace fuzzCheck

/*
 * Serves reads of an image from bytes held in memory, cutting short what reaches past their end.
 */
#include "host/formats/memory_image_file.h"

#include <algorithm>
#include <utility>

MemoryImageFile::MemoryImageFile(std::string path, std::vector<std::uint8_t> bytes)
    : name(std::move(path)), contents(std::move(bytes)) {}

std::vector<std::uint8_t> MemoryImageFile::read(std::uint64_t offset, std::size_t count) const {
    // Past this check, the subtraction below cannot wrap.
    if (offset >= contents.size()) return {};
    const std::size_t from = static_cast<std::size_t>(offset);
    // Of 10 bytes held, 8 asked for at offset 6 give 4.
    const std::size_t length = std::min(count, contents.size() - from);
    return {contents.begin() + static_cast<std::ptrdiff_t>(from),
            contents.begin() + static_cast<std::ptrdiff_t>(from + length)};
}

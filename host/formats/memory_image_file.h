#pragma once

#include "host/formats/image_format_table.h"

#include <cstdint>
#include <string>
#include <vector>

// An image file whose bytes were read whole already, or made in memory.
class MemoryImageFile : public ImageFile {
public:
    MemoryImageFile(std::string path, std::vector<std::uint8_t> bytes);

    const std::string& path() const override { return name; }
    std::uint64_t size() const override { return contents.size(); }
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t count) const override;

private:
    std::string name;
    std::vector<std::uint8_t> contents;
};

#pragma once

#include "host/formats/image_format_table.h"

#include <cstdint>
#include <string>

// An image file read where it lies, through an open descriptor: a format
// reads what it needs, so a flux capture of many megabytes never sits in
// memory whole. The descriptor stays the caller's.
class DescriptorImageFile : public ImageFile {
public:
    // Throws ImageError naming path when the file's size cannot be had.
    DescriptorImageFile(std::string path, int fd);

    const std::string& path() const override { return name; }
    std::uint64_t size() const override { return bytes; }
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t count) const override;

private:
    std::string name;
    int fd;
    std::uint64_t bytes = 0;
};

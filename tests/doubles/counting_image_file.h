#pragma once

#include "host/files/image_error.h"
#include "host/formats/image_format_table.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// An image file held in memory that notes the largest single read, so a test
// can tell that a reader took a track at a time and not the whole file.
class CountingImageFile : public ImageFile {
public:
    CountingImageFile(std::string path, std::vector<std::uint8_t> bytes)
        : name(std::move(path)), contents(std::move(bytes)) {}

    const std::string& path() const override { return name; }
    std::uint64_t size() const override { return contents.size(); }
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t count) const override {
        if (offset > contents.size()) return {};
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, contents.size() - offset));
        std::size_t seen = largest.load();
        while (seen < take && !largest.compare_exchange_weak(seen, take)) {
        }
        const auto from = contents.begin() + static_cast<std::ptrdiff_t>(offset);
        return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(take));
    }

    std::size_t largestRead() const { return largest; }

private:
    std::string name;
    std::vector<std::uint8_t> contents;
    mutable std::atomic<std::size_t> largest = 0;  // reads come from several threads
};

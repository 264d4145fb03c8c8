#pragma once

#include "host/formats/image_format_table.h"
#include "host/formats/read_only_image.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// An NFD image (T98-Next), revision r0 or r1. Read only: each sector with
// its ID, density, deleted mark and the result the PC-98 BIOS gave when it
// was read.
class NfdImage : public ReadOnlyImage {
public:
    // Throws ImageError naming path and the fault when anything in the file
    // cannot be read safely.
    NfdImage(const std::string& path, std::span<const std::uint8_t> fileBytes);

    std::string_view name() const override { return "NFD"; }
    bool fileWriteProtected() const override { return protectFlag; }

    unsigned revision() const { return fileRevision; }

private:
    void readR0(std::span<const std::uint8_t> file, std::size_t headerSize, const auto& malformed);
    void readR1(std::span<const std::uint8_t> file, std::size_t headerSize, const auto& malformed);

    unsigned fileRevision = 0;
    bool protectFlag = false;
};

// Sure of an NFD by its 15-byte signature; 0 for anything else. Never throws.
int identifyNfd(std::span<const std::uint8_t> start, std::uint64_t size);
std::unique_ptr<ImageFormat> readNfd(const ImageFile& file);

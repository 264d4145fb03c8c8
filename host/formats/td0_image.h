#pragma once

#include "host/formats/image_format_table.h"
#include "host/formats/read_only_image.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A Teledisk archive, plain ("TD") or with its advanced compression ("td").
// Read only: every sector with its ID, density, deleted mark and the faults
// Teledisk noted.
class Td0Image : public ReadOnlyImage {
public:
    // Throws ImageError naming path and the fault when anything in the file
    // cannot be read safely.
    Td0Image(const std::string& path, std::span<const std::uint8_t> fileBytes);

    std::string_view name() const override { return "TD0"; }

    bool advancedCompression() const { return advanced; }
    // The comment block's text, its lines joined by newlines; empty without one.
    const std::string& comment() const { return commentText; }

private:
    bool advanced = false;
    std::string commentText;
};

// The Teledisk CRC: polynomial 0xA097, starting from 0, top bit first.
std::uint16_t td0Crc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

// How surely the bytes start a Teledisk file: the signature and a header
// CRC that matches. Never throws.
int identifyTd0(std::span<const std::uint8_t> start, std::uint64_t size);
std::unique_ptr<ImageFormat> readTd0(const ImageFile& file);

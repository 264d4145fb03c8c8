#pragma once

#include "host/disk_model.h"
#include "host/image_format.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class FileSystem;

enum class ImageKind { d88, imd, raw };

std::string_view kindName(ImageKind kind);  // "D88", "IMD", "raw"

// An image read whole for the tool. It is not locked: every writer of
// images replaces them by rename, so the bytes read are one whole image.
struct LoadedImage {
    std::string path;
    ImageKind kind = ImageKind::d88;
    std::unique_ptr<ImageFormat> format;
};

// Reads an image, the format known by its contents exactly as n52fd knows
// it. Throws ImageError naming the file and the fault.
LoadedImage loadImage(const std::string& path);
// The same from bytes already read.
LoadedImage readImage(const std::string& path, std::vector<std::uint8_t> bytes);

// The format a file name's extension gives: .d88 and .d98, .imd, .img; none
// for any other.
std::optional<ImageKind> kindForName(std::string_view path);

// The raw image of a disk: sector R of each N5200 track where a sector with
// the track's usual ID, size and density is found, zeros where none is.
std::vector<std::uint8_t> encodeRaw(const DiskModel& disk);

// The file a disk makes in a format. imdHeader: the header line and comment
// an IMD file starts with.
std::vector<std::uint8_t> encodeImage(ImageKind kind, const DiskModel& disk, bool writeProtected,
                                      std::string_view imdHeader);

// The header line of a new IMD file, stamped with now, or with
// SOURCE_DATE_EPOCH when that is set, so a build can make the same bytes twice.
std::string newImdHeaderLine();

// Writes a new file whole: the bytes go to a temporary file beside it,
// which is synced and renamed into place, and the folder is synced, so the
// name shows either nothing (or the old file) or the whole new one. Without
// replace an existing file is left alone. Throws ToolError.
void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                     FileSystem& fileSystem);

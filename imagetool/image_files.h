#pragma once

#include "host/model/disk_model.h"
#include "host/formats/image_format.h"
#include "host/formats/image_format_table.h"
#include "host/files/durable_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class FileSystem;

// An image as the tool reads it, held with a shared lock for as long as this
// is: a viewer that may write it is kept out meanwhile, other readers are not.
struct LoadedImage {
    std::string path;
    const ImageFormatEntry* entry = nullptr;  // the format it was read as
    std::unique_ptr<ImageFormat> format;
    std::unique_ptr<DurableFile> held;        // none for bytes read from memory
};

// Opens and reads an image as the viewer does, by the same opener (its
// format known by its contents). Throws ImageError naming the file and the fault.
LoadedImage loadImage(const std::string& path);
// The same from bytes already in memory, read where they lie: a format that
// keeps a file's bytes copies them once, as it would from the file.
LoadedImage readImage(const std::string& path, std::span<const std::uint8_t> bytes);

// The format a file to be written is named for: its extension's, which
// must be one the tool can write. Throws ToolError naming the file;
// orFormat: the end of the message when the extension says nothing
// (", or give --format").
const ImageFormatEntry& writableFormatForName(const std::string& path, std::string_view orFormat);

// "name the file .d88, .imd, .img, .scp or .hfe": the first extension of each format
// the tool can write.
std::string writableExtensions();

// The file a disk makes in a format that can be written. imdHeader: the
// header line and comment an IMD file starts with.
std::vector<std::uint8_t> encodeImage(const ImageFormatEntry& format, const DiskModel& disk, bool writeProtected,
                                      std::string_view imdHeader);

// The header line of a new IMD file, stamped with now, or with
// SOURCE_DATE_EPOCH when that is set, so a build can make the same bytes twice.
std::string newImdHeaderLine();

// Writes a new file whole: the bytes go to a temporary file beside it,
// which is synced and renamed into place, and the folder is synced, so the
// name shows either nothing (or the old file) or the whole new one. Without
// replace an existing file is left alone. Throws ToolError. beforeNaming,
// when given, runs once the bytes are synced and before the file takes the
// name: what it throws leaves the name as it was and the temporary file gone.
void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                     FileSystem& fileSystem, const std::function<void()>& beforeNaming = {});

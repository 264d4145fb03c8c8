#pragma once

#include "host/model/disk_model.h"
#include "host/formats/image_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An image file open for reading: its name, its size and its bytes at any
// offset. Formats that fit in memory read it whole; flux images read one
// track at a time so that a large capture never sits in memory at once.
class ImageFile {
public:
    virtual ~ImageFile() = default;
    virtual const std::string& path() const = 0;
    virtual std::uint64_t size() const = 0;
    // count bytes from offset, fewer only where the file ends; throws
    // ImageError naming the file when the read fails.
    virtual std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t count) const = 0;
    // The whole file; a file whose bytes are in memory already may hand
    // them over instead of copying them.
    virtual std::vector<std::uint8_t> readAll() const { return read(0, static_cast<std::size_t>(size())); }
};

// What a format keeps of a disk beyond the sectors' bytes.
struct FormatHolds {
    bool deletedMarks = false;
    bool crcFaults = false;        // data and ID CRC errors, sectors and marks not found
    bool densityPerTrack = false;  // FM or MFM recorded for each track
    bool writeProtectFlag = false;
};

// Settings of a file being written from a disk model.
struct WriteSettings {
    bool writeProtected = false;
    std::string_view imdHeader;  // the header line and comment an IMD file starts with
};

// One image format: how it is recognised, read and (where it can be)
// written. Adding a format is one file and one row in imageFormats().
struct ImageFormatEntry {
    std::string_view name;        // as messages and info show it: "D88", "IMD", "raw", "SCP", ...
    std::string_view extensions;  // lower case, space separated: ".d88 .d98"
    FormatHolds holds;
    bool readOnly = false;        // the viewer opens it write-protected
    // How surely a file is of this format, from its first bytes (at most
    // probeBytes of them) and its size: 0 for not at all, more for surer.
    // Never throws.
    int (*identify)(std::span<const std::uint8_t> start, std::uint64_t size) = nullptr;
    // Reads the disk; throws ImageError naming the file and the fault.
    std::unique_ptr<ImageFormat> (*read)(const ImageFile& file) = nullptr;
    // The file a disk makes in this format; null for a format that is only read.
    std::vector<std::uint8_t> (*write)(const DiskModel& disk, const WriteSettings& settings) = nullptr;
    // What of a disk the file write makes would not hold, one line each
    // ("cylinder 1 head 0 sector 3: data CRC error"), beyond the
    // write-protect flag holds gives; null for a format that is only read.
    void (*losses)(const DiskModel& disk, std::vector<std::string>& losses) = nullptr;
    // Known by its size alone, with no header to look for (a raw sector dump).
    bool headerless = false;
};

inline constexpr std::size_t probeBytes = 4096;

// Every format n52fd knows, in the order they are tried when two claim a file.
std::span<const ImageFormatEntry> imageFormats();

// A disk read from a file, and the format it was read as.
struct IdentifiedImage {
    const ImageFormatEntry* entry = nullptr;
    std::unique_ptr<ImageFormat> format;
};

// Reads a file as the format its bytes show, never its name. The formats
// that claim it are tried surest first; when a reading fails and another
// format also claims the file, that one is tried, and the last failure is
// the one reported. Throws ImageError naming the file: of no known format,
// or malformed.
IdentifiedImage readImageFile(const ImageFile& file);

// The formats that claim a file with these first bytes and size, surest
// first (ties in table order).
std::vector<const ImageFormatEntry*> claimingFormats(std::span<const std::uint8_t> start, std::uint64_t size);

// The format a file name's extension gives (".D88" as ".d88"), or null.
const ImageFormatEntry* formatForName(std::string_view path);
// The format of this name, without regard to case ("d88", "raw"), or null.
const ImageFormatEntry* formatNamed(std::string_view name);

// The formats a disk can be written in, in table order.
std::vector<const ImageFormatEntry*> writableFormats();

// The lines --version gives: every format of the table with its
// extensions, those only read marked so, and the floppy drives.
std::string imageFormatsText();

#pragma once

#include "host/flux/flux_capture.h"
#include "host/formats/image_format.h"
#include "host/formats/image_format_table.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// An HFE bitcell image, as floppy emulators play it: one revolution of
// every track as a stream of bitcells, a 1 where the flux changes. Version
// 1 has cells of one width; version 3 adds opcodes in the stream (an index
// pulse, a new cell width, a byte of fewer cells, weak cells). The header
// and the track list are read and checked at once, a track's cells only when
// it is asked for.
class HfeFluxSource : public FluxSource {
public:
    // Throws ImageError naming the file and the fault. The file is read
    // from again by track(), so it must outlive the source.
    explicit HfeFluxSource(const ImageFile& file);

    std::string_view formatName() const override { return "HFE"; }
    unsigned cylinders() const override { return static_cast<unsigned>(places.size()); }
    unsigned heads() const override { return sides; }
    // One revolution that repeats; intervals in cells of the header's rate
    // for version 1, in 1/36 us for version 3, whose cells vary.
    std::optional<FluxTrackCapture> track(unsigned cylinder, unsigned head) const override;
    std::size_t intervalsAtMost(unsigned cylinder, unsigned head) const override;

    unsigned version() const { return opcodes ? 3 : 1; }
    unsigned bitrateKbps() const { return bitrate; }

private:
    struct TrackPlace {
        std::uint64_t offset = 0;  // in the file
        std::size_t length = 0;    // bytes of both sides together
    };

    FluxTrackCapture cellsOfVersion1(std::span<const std::uint8_t> cells) const;
    FluxTrackCapture cellsOfVersion3(std::span<const std::uint8_t> cells, unsigned cylinder, unsigned head) const;

    const ImageFile& file;
    bool opcodes = false;
    unsigned sides = 2;
    unsigned bitrate = 0;
    std::vector<TrackPlace> places;
};

// How surely the bytes start an HFE file: 0 for not at all.
int identifyHfe(std::span<const std::uint8_t> start, std::uint64_t size);
// The disk the file's bitcells hold, read-only; throws ImageError naming the file.
std::unique_ptr<ImageFormat> readHfe(const ImageFile& file);
// The HFE version 1 file a floppy emulator plays of the disk: every track
// one turn of cells at 500 kbit/s, the FM track's 2 us cells each written
// as two, every mark and fault as a controller would have written it.
std::vector<std::uint8_t> writeHfe(const DiskModel& disk, const WriteSettings& settings);
// What an HFE written from the disk would not hold.
void hfeLosses(const DiskModel& disk, std::vector<std::string>& losses);

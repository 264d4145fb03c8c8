#pragma once

#include "host/flux/flux_capture.h"
#include "host/formats/image_format.h"
#include "host/formats/image_format_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A SuperCard Pro flux image: a header, a table of 168 tracks (cylinder
// times two plus head), and for each track one or more revolutions of flux
// times in ticks of 25 ns or a multiple. The header, the table and every
// track's header are read and checked at once; a track's flux only when it
// is asked for, so a capture of a whole disk never sits in memory.
class ScpFluxSource : public FluxSource {
public:
    // Throws ImageError naming the file and the fault. The file is read
    // from again by track(), so it must outlive the source.
    explicit ScpFluxSource(const ImageFile& file);

    // The track table's entries: cylinder times two plus head.
    static constexpr std::size_t tableEntries = 168;

    std::string_view formatName() const override { return "SCP"; }
    unsigned cylinders() const override;
    unsigned heads() const override { return 2; }
    std::optional<FluxTrackCapture> track(unsigned cylinder, unsigned head) const override;
    std::size_t intervalsAtMost(unsigned cylinder, unsigned head) const override;

    // The index-to-index times the track's header gives, in ticks, one per
    // revolution kept; empty for a track the file does not hold.
    std::vector<std::uint32_t> indexTimes(unsigned cylinder, unsigned head) const;
    // Whether every revolution starts at an index pulse.
    bool indexCued() const { return cued; }
    double tickNanoseconds() const { return tick; }
    // The program that wrote the file, as its footer names it; empty without one.
    const std::string& application() const { return applicationName; }

private:
    struct Revolution {
        std::uint32_t indexTicks = 0;
        std::uint32_t cells = 0;     // words of the cell width, overflow words included
        std::uint64_t offset = 0;    // in the file
    };

    void readFooter();

    const ImageFile& file;
    double tick = 25.0;
    unsigned cellBytes = 2;
    bool cued = false;
    std::string applicationName;
    // Indexed by cylinder times two plus head; empty where the file holds no track.
    std::array<std::vector<Revolution>, tableEntries> tracks;
};

// How surely the bytes start an SCP file: 0 for not at all.
int identifyScp(std::span<const std::uint8_t> start, std::uint64_t size);
// The disk the file's flux holds, read-only; throws ImageError naming the file.
std::unique_ptr<ImageFormat> readScp(const ImageFile& file);
// The SCP file a flux writer takes of the disk: one revolution of each
// track, cued at the index, in ticks of 25 ns, every mark and fault as a
// controller would have written it.
std::vector<std::uint8_t> writeScp(const DiskModel& disk, const WriteSettings& settings);
// What an SCP written from the disk would not hold.
void scpLosses(const DiskModel& disk, std::vector<std::string>& losses);

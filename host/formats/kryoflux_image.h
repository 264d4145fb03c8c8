#pragma once

#include "host/flux/flux_capture.h"
#include "host/formats/image_format.h"
#include "host/formats/image_format_table.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A KryoFlux stream: one file per track, named PREFIXCC.H.raw (two digits
// of cylinder, one of head), each the flux of several revolutions as the
// board sampled it, with the index pulses and the board's clocks between.

// One stream file's flux. Throws ImageError naming path when the stream is
// malformed.
FluxTrackCapture parseKryoFluxStream(std::span<const std::uint8_t> stream, const std::string& path);

// The track files of one capture: those in one folder whose names share
// the prefix.
struct KryoFluxSet {
    std::string folder;
    std::string prefix;  // "track" for track00.0.raw
    std::map<std::pair<unsigned, unsigned>, std::string> files;  // (cylinder, head) to path
};

// The set a folder holds, or the one a track file belongs to; nothing when
// the path is neither a folder with track files nor a file named like one.
// Where a folder holds files of several prefixes, the one with most files
// is taken.
std::optional<KryoFluxSet> findKryoFluxSet(const std::string& folderOrTrackFile);

// A set's tracks, each file read when its track is asked for.
class KryoFluxSource : public FluxSource {
public:
    // Throws ImageError naming a track file of a cylinder no drive reaches.
    explicit KryoFluxSource(KryoFluxSet set);

    std::string_view formatName() const override { return "KryoFlux"; }
    unsigned cylinders() const override;
    unsigned heads() const override { return 2; }
    std::optional<FluxTrackCapture> track(unsigned cylinder, unsigned head) const override;
    std::size_t intervalsAtMost(unsigned cylinder, unsigned head) const override;

    const KryoFluxSet& files() const { return set; }

private:
    KryoFluxSet set;
};

// How surely the bytes start a KryoFlux stream file: 0 for not at all.
int identifyKryoFlux(std::span<const std::uint8_t> start, std::uint64_t size);
// The disk of the set the file belongs to, read-only; throws ImageError
// naming the file.
std::unique_ptr<ImageFormat> readKryoFlux(const ImageFile& file);
// The same from a folder or a track file's path.
std::unique_ptr<ImageFormat> readKryoFluxSet(const std::string& folderOrTrackFile);

// The image formats n52fd knows, one row each. A format is one file in
// this room with its identify, read and (where it can be) write functions
// and what its writing loses, and one row here.

#include "host/formats/image_format_table.h"

#include "host/formats/d88_image.h"
#include "host/formats/hfe_image.h"
#include "host/formats/imd_image.h"
#include "host/formats/kryoflux_image.h"
#include "host/formats/nfd_image.h"
#include "host/formats/raw_image.h"
#include "host/formats/scp_image.h"
#include "host/formats/td0_image.h"

#include <array>

namespace {

//                       deleted marks, CRC faults, density per track, write-protect flag
constexpr FormatHolds d88Holds{true, true, true, true};
constexpr FormatHolds imdHolds{true, true, true, false};
constexpr FormatHolds rawHolds{false, false, false, false};
constexpr FormatHolds td0Holds{true, true, true, false};
constexpr FormatHolds nfdHolds{true, true, true, true};
constexpr FormatHolds fluxHolds{true, true, true, false};

const std::array formats = {
    ImageFormatEntry{.name = "D88", .extensions = ".d88 .d98", .holds = d88Holds, .identify = identifyD88,
                     .read = readD88, .write = writeD88, .losses = d88Losses},
    ImageFormatEntry{.name = "IMD", .extensions = ".imd", .holds = imdHolds, .identify = identifyImd,
                     .read = readImd, .write = writeImd, .losses = imdLosses},
    ImageFormatEntry{.name = "raw", .extensions = ".img", .holds = rawHolds, .identify = identifyRaw,
                     .read = readRaw, .write = writeRaw, .losses = rawLosses, .headerless = true},
    ImageFormatEntry{.name = "TD0", .extensions = ".td0", .holds = td0Holds, .readOnly = true,
                     .identify = identifyTd0, .read = readTd0},
    ImageFormatEntry{.name = "NFD", .extensions = ".nfd", .holds = nfdHolds, .readOnly = true,
                     .identify = identifyNfd, .read = readNfd},
    ImageFormatEntry{.name = "SCP", .extensions = ".scp", .holds = fluxHolds, .readOnly = true,
                     .identify = identifyScp, .read = readScp, .write = writeScp, .losses = scpLosses},
    ImageFormatEntry{.name = "KryoFlux", .extensions = ".raw", .holds = fluxHolds, .readOnly = true,
                     .identify = identifyKryoFlux, .read = readKryoFlux},
    ImageFormatEntry{.name = "HFE", .extensions = ".hfe", .holds = fluxHolds, .readOnly = true,
                     .identify = identifyHfe, .read = readHfe, .write = writeHfe, .losses = hfeLosses},
};
}  // namespace

std::span<const ImageFormatEntry> imageFormats() { return formats; }

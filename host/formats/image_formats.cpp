// The image formats n52fd knows, one row each. A format is one file in
// host/ with its identify, read and (where it can be) write functions, and
// one row here.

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
    ImageFormatEntry{"D88", ".d88 .d98", d88Holds, false, identifyD88, readD88, writeD88},
    ImageFormatEntry{"IMD", ".imd", imdHolds, false, identifyImd, readImd, writeImd},
    ImageFormatEntry{"raw", ".img", rawHolds, false, identifyRaw, readRaw, writeRaw, true},
    ImageFormatEntry{"TD0", ".td0", td0Holds, true, identifyTd0, readTd0, nullptr},
    ImageFormatEntry{"NFD", ".nfd", nfdHolds, true, identifyNfd, readNfd, nullptr},
    ImageFormatEntry{"SCP", ".scp", fluxHolds, true, identifyScp, readScp, nullptr},
    ImageFormatEntry{"KryoFlux", ".raw", fluxHolds, true, identifyKryoFlux, readKryoFlux, nullptr},
    ImageFormatEntry{"HFE", ".hfe", fluxHolds, true, identifyHfe, readHfe, nullptr},
};

}  // namespace

std::span<const ImageFormatEntry> imageFormats() { return formats; }

#pragma once

#include "host/formats/image_format.h"
#include "host/flux/sector_copies.h"

#include <string>

// What a merge of a sector's copies came to, in words: "good", "deleted",
// "good by majority", "data CRC error", "ID CRC error", "no data field".
std::string verdictText(const MergedSector& merged);

// For a flux image, what info adds: per track its recording, the sectors
// found and the revolutions read, and a line for every sector that is not
// plainly good (not read right in every copy, or never found); empty for
// any other image.
std::string fluxTrackReport(const ImageFormat& image);

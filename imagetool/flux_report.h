#pragma once

#include "host/formats/image_format.h"
#include "host/flux/flux_track_decoder.h"

#include <string>

// What a merge of a sector's copies came to, in words: "good", "deleted",
// "good by majority of bad copies", "good, repaired: ...", "data CRC
// error", "ID CRC error", "no data field". sector: the sector as decoded.
std::string verdictText(const SectorVerdict& merged, const SectorRecord& sector);

// For a flux image, what info adds: per track its recording, the sectors
// found and the revolutions read, a line for every sector that is not
// plainly good (not read right in every copy, never found, repaired, or
// with good copies that disagree), and what the tracks without index
// pulses were read as; empty for any other image.
std::string fluxTrackReport(const ImageFormat& image);

// For a flux image in which no track holds FM or MFM marks, what its flux
// does show: "no FM or MFM marks at the N5200's rates; its flux fits MFM
// at 250 kbps (cells of 2.00 us)"; empty for any other image.
std::string fluxMarksVerdict(const ImageFormat& image);

// What a conversion of a flux image says of how its sectors were read:
// ", 2 sectors repaired from the CRC, 1 with good copies that disagree";
// empty when nothing was repaired or in doubt, and for any other image.
std::string fluxConversionNotes(const ImageFormat& image);

// The sectors of a flux image's tracks repaired from the CRC, and those
// whose good copies disagree, by record number: for info --json.
struct FluxSectorNotes {
    std::vector<unsigned> repaired;
    std::vector<unsigned> goodCopiesDisagree;
};
FluxSectorNotes fluxSectorNotes(const ImageFormat& image, unsigned cylinder, unsigned head);

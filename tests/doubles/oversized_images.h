#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small files that claim far more than any floppy holds, each of the shape
// that once made a reader take gigabytes or minutes: for the tests of the
// readers' bounds and for the benchmark of what info takes on them
// (bench/oversized_images/). Each is made the same every time.
struct OversizedImage {
    std::string name;  // a file name with the format's extension
    std::string claim;  // what it claims, for the benchmark's table
    std::vector<std::uint8_t> bytes;
};

// SCP of 6.4 us ticks (resolution 255): two tracks of 2,400 cells, 10 KB.
OversizedImage scpOfLongTicks();
// SCP of 168 tracks of 255 revolutions, every one of them the same block
// of 30,000 cells: 575 KB.
OversizedImage scpOfRevolutionsOfOneBlock();
// SCP of 32 revolutions a track, each its own index time of 200 ms, all
// pointing at one block of 140,000 cells: more cells than a track holds.
OversizedImage scpOfLongRevolutionBlocks();
// SCP of 25 ns ticks whose cells are nearly all overflow words: two hours
// of flux in 80 KB, each revolution's index time a plain 166 ms.
OversizedImage scpOfOverflowCells();
// TD0 of 510 tracks of 254 skipped sectors of 16 KB each (2 GB once
// filled in); plain, and the same with the advanced compression.
OversizedImage td0OfSkippedSectors();
OversizedImage td0OfSkippedSectorsCompressed();
// One KryoFlux track at a sample clock of 1 MHz: 600,000 overflow blocks
// and then one flux, 11 hours between two transitions.
OversizedImage kryofluxOfOverflowRuns();
// HFE at a bit rate of 1 kbit/s, two cylinders of 16 KB a side: every cell 500 us.
OversizedImage hfeAtOneKilobit();
// IMD of 512 tracks of 64 packed sectors of 8 KB (256 MB once filled in).
OversizedImage imdOfPackedSectors();

// Every one of the above.
std::vector<OversizedImage> oversizedImages();

// A KryoFlux track file of size bytes, sparse past its opening blocks: a
// stream of gigabytes that takes a few kilobytes of disk. Throws
// std::runtime_error when it cannot be made.
void writeSparseKryoFluxTrack(const std::string& path, std::uint64_t size);

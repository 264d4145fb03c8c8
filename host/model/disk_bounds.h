#pragma once

#include <cstddef>

// What a floppy disk holds at the most, whatever machine wrote it and
// whatever file carries it. The readers of images hold a file to these,
// so that a file of a few kilobytes cannot claim gigabytes of sectors.
namespace diskBounds {
// Cylinders a drive reaches: 77 on an 8-inch drive, 80 to 84 on the
// smaller ones, a few more on some.
inline constexpr unsigned mostCylinders = 86;
// The data of all the sectors of one track. A revolution of the densest
// disk (1 Mbit/s at 300 rpm) passes 25,000 bytes under the head, gaps,
// IDs and marks included.
inline constexpr std::size_t mostTrackBytes = 32 * 1024;
// The data of every sector of a disk. A track of a copy-protected disk may
// claim more than it holds, its sectors' data overlapping, so the bound
// is the whole disk's, not each track's: 5.6 MB.
inline constexpr std::size_t mostDiskBytes = 2 * mostCylinders * mostTrackBytes;
}  // namespace diskBounds

#pragma once

#include "host/model/disk_model.h"

#include <cstdint>
#include <span>

// What the capture tools leave in the images they write that is not the
// disk: filler in place of sectors they could not read, and a density
// label they put on every track alike.

// The 16 bytes ImageDisk writes, repeated, in place of the data of a
// sector it did not keep.
inline constexpr char badSectorFiller[] = "-=[BAD SECTOR]=-";

// Whether the data is nothing but that filler, repeated whole.
bool isBadSectorFiller(std::span<const std::uint8_t> data);

// Whether any sector of the disk holds no data the tool recovered.
bool holdsUnrecoveredSectors(const DiskModel& disk);

// Whether cylinder 0 head 0 holds the N5200's 26 sectors of 128 bytes all
// labelled MFM: a disk that is FM there, written by a tool that labels
// every track MFM.
bool fmTrackLabelledMfm(const DiskModel& disk);
// The disk with cylinder 0 head 0 labelled FM again.
DiskModel withFmTrackLabelled(DiskModel disk);

// The disk with every sector whose data was not recovered made a sector
// without data (no data mark), so that no format takes the filler for the
// disk's bytes. Counts them in changed when given.
DiskModel withUnrecoveredAsUnavailable(DiskModel disk, unsigned* changed = nullptr);

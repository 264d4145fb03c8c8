#pragma once

#include "host/model/disk_model.h"

#include <cstddef>
#include <string>

// Whether the sector's ID is the one the N5200 format gives a sector on
// this track: its cylinder and head, R from 1 to 26, the track's size.
bool hasUsualId(const SectorRecord& sector, unsigned cylinder, unsigned head);
// Whether a read of this track in the N5200's recording finds the sector
// where the layout puts it: its usual ID, and the track's FM or MFM.
bool isN5200Sector(const SectorRecord& sector, unsigned cylinder, unsigned head);

// What a track holds, as a verdict or a summary names it: its sectors, their
// size and recording, and whose track their IDs name.
struct SectorLayout {
    enum class Ids : std::uint8_t { thisTrack, otherCylinder, otherHead, otherCylinderAndHead };
    std::size_t sectors = 0;
    bool mixedSizes = false;
    std::uint8_t sizeCode = 0;
    bool mixedRecordings = false;
    Recording recording = Recording::Mfm;
    Ids ids = Ids::thisTrack;
    // The record numbers are 1 to the count, each once.
    bool numberedFromOne = false;

    bool operator==(const SectorLayout&) const = default;
};

SectorLayout sectorLayout(const TrackRecord& track, unsigned cylinder, unsigned head);

// "16 sectors of 256 bytes, MFM"; "26 sectors of 256 bytes, MFM, with the
// IDs of another head".
std::string sectorLayoutText(const SectorLayout& layout);

// Whether the disk is an N5200 disk: empty when most of its formatted
// tracks hold N5200 sectors (their track's cylinder and head, R 1-26, 128
// bytes in FM on cylinder 0 head 0, 256 bytes in MFM elsewhere), sectors
// missing or not, and they are not one shorter layout throughout (a 2D
// disk's 16 sectors of 256 bytes). Otherwise one line naming the
// commonest layout of the tracks that are not the N5200's: "not an N5200
// disk: its tracks hold 8 sectors of 1,024 bytes, MFM (154 of 154
// tracks)". Tracks whose every ID is unreadable count neither way.
std::string n5200LayoutVerdict(const DiskModel& disk);

#pragma once

#include "disk/disk_bios.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A disk as the drive sees it, whatever file it came from: tracks of
// sectors, each sector with its ID field, its recording, its data and the
// marks and faults it carries. Every image format fills this model.

enum class Recording : std::uint8_t { Fm, Mfm };

struct SectorRecord {
    // The ID field the controller matches: C, H, R, N.
    std::uint8_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint8_t record = 1;
    std::uint8_t sizeCode = 0;
    Recording recording = Recording::Mfm;
    // The data field's mark is the deleted one, whatever else is wrong with
    // the sector. Every format reads its own way of keeping the mark into
    // this flag, and only this.
    bool deleted = false;
    // What a read of this sector meets apart from the mark: biosResult::ok
    // for a good sector, dataCrcError, idCrcError, missingDataMark and so
    // on; never controlMark, which the mark gives.
    std::uint8_t status = biosResult::ok;
    std::vector<std::uint8_t> data;
    // The tool that made the image kept no data for this sector, only a
    // filler of its own in its place: data holds that filler, not the disk's bytes.
    bool dataLost = false;

    // The result code a read of the sector returns: its fault, or for a
    // good sector controlMark when it carries the deleted mark.
    std::uint8_t readResult() const {
        return status == biosResult::ok && deleted ? biosResult::controlMark : status;
    }
};

// The sectors in the order they pass the head; none when the track was
// never formatted or the image does not hold it.
struct TrackRecord {
    std::vector<SectorRecord> sectors;
    // The image holds this track and it is blank: read, and no sector on
    // it. Without sectors and without this the image does not hold the
    // track at all (a capture of some cylinders only).
    bool readBlank = false;

    bool holds(Recording recording) const;
    // Whether the image holds the track, blank or not.
    bool inImage() const { return readBlank || !sectors.empty(); }
};

class DiskModel {
public:
    DiskModel(unsigned cylinders, unsigned heads);

    unsigned cylinders() const { return cylinderCount; }
    unsigned heads() const { return headCount; }

    // The track under the head, or null past the edges of the disk.
    TrackRecord* track(unsigned cylinder, unsigned head);
    const TrackRecord* track(unsigned cylinder, unsigned head) const;

    // The first sector on that track whose ID has record number R, or null;
    // for building disks and tests, where the IDs are the usual ones.
    SectorRecord* sector(unsigned cylinder, unsigned head, unsigned record);

private:
    unsigned cylinderCount;
    unsigned headCount;
    std::vector<TrackRecord> tracks;  // cylinder by cylinder, head 0 first
};

// The N5200 floppy: cylinder 0 head 0 in FM with 128-byte sectors, every
// other track in MFM with 256-byte sectors.
namespace n5200 {
inline constexpr unsigned cylinders = 77;
inline constexpr unsigned heads = 2;
inline constexpr unsigned sectorsPerTrack = 26;
// What the sectors of a fresh disk hold: the EBCDIC blank.
inline constexpr std::uint8_t blankFill = 0x40;

inline bool isFmTrack(unsigned cylinder, unsigned head) { return cylinder == 0 && head == 0; }
inline std::uint8_t sizeCode(unsigned cylinder, unsigned head) { return isFmTrack(cylinder, head) ? 0 : 1; }
inline std::size_t sectorBytes(unsigned cylinder, unsigned head) {
    return std::size_t{128} << sizeCode(cylinder, head);
}
}  // namespace n5200

// Sector C/H/R as the N5200 layout formats it: its ID, its track's
// recording, good, and its data all fill.
SectorRecord n5200Sector(unsigned cylinder, unsigned head, unsigned record, std::uint8_t fill);

// A disk of which the image holds no track yet: a reader marks each track
// its file holds.
DiskModel diskWithNoTrackRead(unsigned cylinders, unsigned heads);

// A freshly formatted N5200 disk, every sector good and filled with fill.
DiskModel formattedN5200Disk(std::uint8_t fill);

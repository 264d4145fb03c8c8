/*
 * IMD file:
 *   "IMD v.vv: dd/mm/yyyy hh:mm:ss" CR LF, then a comment of any length, ended by 0x1A
 * Then one record per track, in any order, to the end of the file:
 *   +0  mode: 0-2 FM, 3-5 MFM, at 500, 300, 250 kbps
 *   +1  cylinder
 *   +2  head in bit 0; bit 7: a cylinder map follows, bit 6: a head map follows
 *   +3  number of sectors S
 *   +4  size code N, the sectors being 128 << N bytes
 *   +5  S sector numbers (R) in the order they pass the head
 *       S cylinder numbers (C of each ID), when bit 7 says so
 *       S head numbers (H of each ID), when bit 6 says so
 *   then per sector a type byte and what it brings:
 *       0 no data; 1 the data; 2 one byte the whole sector is filled with;
 *       3, 4 as 1, 2 with a deleted-data mark; 5-8 as 1-4 with a data CRC error
 */
#include "host/formats/imd_image.h"

#include "host/formats/capture_quirks.h"
#include "host/files/image_error.h"
#include "host/formats/image_format_table.h"
#include "host/model/disk_bounds.h"
#include "host/model/sector_names.h"
#include "host/text/printed_text.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint8_t endOfHeader = 0x1A;
constexpr std::uint8_t cylinderMapFlag = 0x80;
constexpr std::uint8_t headMapFlag = 0x40;
constexpr std::uint8_t headBits = 0x3F;
constexpr std::size_t trackHeaderSize = 5;
constexpr std::uint8_t lastMode = 5;
constexpr std::uint8_t firstMfmMode = 3;
constexpr std::uint8_t largestSizeCode = 6;
constexpr std::uint8_t lastType = imdType::compressedDeletedDataError;
// As in a D88: a count past this is no real track, only a damaged record.
constexpr unsigned mostSectorsPerTrack = 64;

bool isCompressed(std::uint8_t type) { return type != imdType::unavailable && type % 2 == 0; }
bool isDeleted(std::uint8_t type) {
    return type == imdType::deleted || type == imdType::compressedDeleted || type == imdType::deletedDataError ||
           type == imdType::compressedDeletedDataError;
}
bool hasDataError(std::uint8_t type) { return type >= imdType::dataError; }

// Bytes of a sector's record in the file, its type byte included.
std::size_t recordLength(std::uint8_t type, std::size_t sectorSize) {
    if (type == imdType::unavailable) return 1;
    return isCompressed(type) ? 2 : 1 + sectorSize;
}

// The fault a read of a sector of this type meets, its mark aside.
std::uint8_t statusOf(std::uint8_t type) {
    if (type == imdType::unavailable) return biosResult::missingDataMark;
    return hasDataError(type) ? biosResult::dataCrcError : biosResult::ok;
}

}  // namespace

bool ImdImage::recognizes(std::span<const std::uint8_t> fileBytes) {
    return fileBytes.size() >= 4 && fileBytes[0] == 'I' && fileBytes[1] == 'M' && fileBytes[2] == 'D' &&
           fileBytes[3] == ' ';
}

namespace {

ImageError malformedImd(const std::string& path, const std::string& reason) {
    return imageError(path, "malformed IMD image: " + reason);
}

// A track record's header and its maps of sector numbers, cylinders and heads.
struct ImdTrackHeader {
    std::uint8_t mode = 0;
    unsigned cylinder = 0, head = 0;
    unsigned count = 0;
    std::uint8_t sizeCode = 0;
    bool cylinderMap = false, headMap = false;
    std::span<const std::uint8_t> numbers, cylinders, heads;  // the last two empty without their maps
    std::size_t end = 0;  // where the maps start, then where the first sector record starts
};

ImdTrackHeader trackHeaderAt(const std::string& path, std::span<const std::uint8_t> file, std::size_t at) {
    if (at + trackHeaderSize > file.size())
        throw malformedImd(path, printed("the track record at offset 0x%zX runs past the end of the file", at));
    ImdTrackHeader track;
    track.mode = file[at];
    track.cylinder = file[at + 1];
    const std::uint8_t headByte = file[at + 2];
    track.head = headByte & headBits;
    track.count = file[at + 3];
    track.sizeCode = file[at + 4];
    const std::string name = trackName(track.cylinder, track.head);
    if (track.mode > lastMode)
        throw malformedImd(path, printed("the track record at offset 0x%zX has mode %u; only 0-5 are known", at,
                                         track.mode));
    if (track.head >= n5200::heads)
        throw malformedImd(path, printed("the track record at offset 0x%zX is for head %u of a two-sided disk", at,
                                         track.head));
    if (track.cylinder >= diskBounds::mostCylinders)
        throw malformedImd(path, printed("the track record at offset 0x%zX is for cylinder %u, past the %u a drive "
                                         "reaches",
                                         at, track.cylinder, diskBounds::mostCylinders));
    if (track.sizeCode > largestSizeCode)
        throw malformedImd(path, printed("%s has size code %u; only 0-6 are known", name.c_str(), track.sizeCode));
    if (track.count > mostSectorsPerTrack)
        throw malformedImd(path, printed("%s claims %u sectors, more than a track holds", name.c_str(), track.count));
    track.cylinderMap = (headByte & cylinderMapFlag) != 0;
    track.headMap = (headByte & headMapFlag) != 0;
    track.end = at + trackHeaderSize;
    return track;
}

// The maps after a track record's header; then the header's end is where
// the first sector record starts.
void readMaps(const std::string& path, std::span<const std::uint8_t> file, ImdTrackHeader& track) {
    const std::size_t count = track.count;
    const std::size_t maps = count * (1 + (track.cylinderMap ? 1 : 0) + (track.headMap ? 1 : 0));
    const std::size_t at = track.end;
    if (at + maps > file.size())
        throw malformedImd(path, printed("the maps of %s run past the end of the file",
                                         trackName(track.cylinder, track.head).c_str()));
    track.numbers = file.subspan(at, count);
    if (track.cylinderMap) track.cylinders = file.subspan(at + count, count);
    if (track.headMap) track.heads = file.subspan(at + count * (track.cylinderMap ? 2 : 1), count);
    track.end = at + maps;
}

// One sector record of a track: its ID from the maps, and the data its
// type byte brings.
struct ImdSectorRecord {
    SectorRecord sector;
    std::uint8_t type = 0;
    std::size_t length = 0;  // of the record in the file, its type byte included
};

ImdSectorRecord sectorRecordAt(const std::string& path, std::span<const std::uint8_t> file, std::size_t at,
                               const ImdTrackHeader& track, unsigned index) {
    ImdSectorRecord read;
    SectorRecord& sector = read.sector;
    sector.record = track.numbers[index];
    sector.cylinder = track.cylinders.empty() ? static_cast<std::uint8_t>(track.cylinder) : track.cylinders[index];
    sector.head = track.heads.empty() ? static_cast<std::uint8_t>(track.head) : track.heads[index];
    sector.sizeCode = track.sizeCode;
    sector.recording = track.mode >= firstMfmMode ? Recording::Mfm : Recording::Fm;
    const std::string name = trackName(track.cylinder, track.head);
    const std::string pastTheEnd =
        printed("the data of sector %u on %s runs past the end of the file", sector.record, name.c_str());
    if (at >= file.size()) throw malformedImd(path, pastTheEnd);
    read.type = file[at];
    if (read.type > lastType)
        throw malformedImd(path, printed("sector %u on %s has record type %u; only 0-8 are known", sector.record,
                                         name.c_str(), read.type));
    const std::size_t sectorSize = std::size_t{128} << track.sizeCode;
    read.length = recordLength(read.type, sectorSize);
    if (at + read.length > file.size()) throw malformedImd(path, pastTheEnd);
    sector.deleted = isDeleted(read.type);
    sector.status = statusOf(read.type);
    if (read.type == imdType::unavailable) {
        // No data field was found: there is nothing to hand over.
    } else if (isCompressed(read.type)) {
        sector.data.assign(sectorSize, file[at + 1]);
    } else {
        const std::span<const std::uint8_t> data = file.subspan(at + 1, sectorSize);
        sector.data.assign(data.begin(), data.end());
        // ImageDisk's stand-in for a sector it did not keep.
        sector.dataLost = isBadSectorFiller(sector.data);
    }
    return read;
}

}  // namespace

ImdImage::ImdImage(const std::string& path, std::vector<std::uint8_t> fileBytes)
    : bytes(std::move(fileBytes)), model(n5200::cylinders, n5200::heads) {
    const std::span<const std::uint8_t> file(bytes);
    if (!recognizes(file)) throw malformedImd(path, "the file does not start with \"IMD \"");
    const auto eof = std::find(file.begin(), file.end(), endOfHeader);
    if (eof == file.end()) throw malformedImd(path, "no 0x1A ends the header and comment");
    headerEnd = static_cast<std::size_t>(eof - file.begin());

    // The tracks as the file has them, placed in the model once it is known
    // how many cylinders there are.
    struct Track {
        unsigned cylinder, head;
        std::uint8_t mode;
        std::vector<SectorRecord> sectors;
        std::vector<SectorPlace> places;
    };
    std::vector<Track> tracks;
    unsigned cylinders = n5200::cylinders;
    std::size_t diskBytes = 0;
    for (std::size_t at = headerEnd + 1; at < file.size();) {
        ImdTrackHeader header = trackHeaderAt(path, file, at);
        for (const Track& earlier : tracks)
            if (earlier.cylinder == header.cylinder && earlier.head == header.head)
                throw malformedImd(path, trackName(header.cylinder, header.head) + " is in the file twice");
        readMaps(path, file, header);
        Track track{header.cylinder, header.head, header.mode, {}, {}};
        at = header.end;
        for (unsigned index = 0; index < header.count; ++index) {
            ImdSectorRecord read = sectorRecordAt(path, file, at, header, index);
            // A packed sector is two bytes of the file and all its bytes in memory.
            diskBytes += read.sector.data.size();
            if (diskBytes > diskBounds::mostDiskBytes)
                throw malformedImd(path, printed("the sectors up to %s hold more than the %zu bytes a disk holds",
                                                 trackName(header.cylinder, header.head).c_str(),
                                                 diskBounds::mostDiskBytes));
            track.places.push_back({at, read.type});
            track.sectors.push_back(std::move(read.sector));
            at += read.length;
        }
        cylinders = std::max(cylinders, track.cylinder + 1);
        tracks.push_back(std::move(track));
    }

    model = DiskModel(cylinders, n5200::heads);
    places.resize(std::size_t{cylinders} * n5200::heads);
    modes.assign(places.size(), 0);
    for (Track& track : tracks) {
        const std::size_t index = trackIndex(track.cylinder, track.head);
        TrackRecord& held = *model.track(track.cylinder, track.head);
        held.readBlank = track.sectors.empty();
        held.sectors = std::move(track.sectors);
        places[index] = std::move(track.places);
        modes[index] = track.mode;
    }
}

std::size_t ImdImage::trackIndex(unsigned cylinder, unsigned head) const {
    return std::size_t{cylinder} * model.heads() + head;
}

std::string_view ImdImage::headerText() const {
    return {reinterpret_cast<const char*>(bytes.data()), headerEnd};
}

std::uint8_t ImdImage::sectorType(unsigned cylinder, unsigned head, std::size_t index) const {
    return places.at(trackIndex(cylinder, head)).at(index).type;
}

std::uint8_t ImdImage::trackMode(unsigned cylinder, unsigned head) const {
    return modes.at(trackIndex(cylinder, head));
}

std::string ImdImage::cannotStore(const SectorWrite&) const { return {}; }

ImdImage::Rewrite ImdImage::planWrite(const SectorWrite& write) const {
    const SectorPlace& place = places[trackIndex(write.cylinder, write.head)][write.index];
    const SectorRecord& sector = model.track(write.cylinder, write.head)->sectors[write.index];
    const std::size_t sectorSize = std::size_t{128} << sector.sizeCode;

    Rewrite plan;
    plan.oldLength = recordLength(place.type, sectorSize);
    // A sector that had no data field gets one; what the write does not
    // cover reads as zeros.
    plan.contents = sector.data;
    plan.contents.resize(sectorSize, 0x00);
    std::copy_n(write.data.begin(), std::min(write.data.size(), sectorSize), plan.contents.begin());

    // A packed sector stays packed while it is still its fill byte throughout.
    const bool staysPacked = isCompressed(place.type) &&
                             std::all_of(plan.contents.begin(), plan.contents.end(),
                                         [fill = bytes[place.at + 1]](std::uint8_t byte) { return byte == fill; });
    if (staysPacked) plan.type = write.deleted ? imdType::compressedDeleted : imdType::compressed;
    else plan.type = write.deleted ? imdType::deleted : imdType::normal;
    plan.newLength = recordLength(plan.type, sectorSize);
    return plan;
}

std::vector<std::uint8_t> ImdImage::encodeWith(const SectorWrite& write) const {
    const std::size_t at = places[trackIndex(write.cylinder, write.head)][write.index].at;
    const Rewrite plan = planWrite(write);
    std::vector<std::uint8_t> changed;
    changed.reserve(bytes.size() - plan.oldLength + plan.newLength);
    changed.insert(changed.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    changed.push_back(plan.type);
    if (isCompressed(plan.type)) changed.push_back(plan.contents.front());
    else changed.insert(changed.end(), plan.contents.begin(), plan.contents.end());
    changed.insert(changed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + plan.oldLength), bytes.end());
    return changed;
}

void ImdImage::commit(const SectorWrite& write, std::vector<std::uint8_t> fileBytes) {
    Rewrite plan = planWrite(write);
    bytes = std::move(fileBytes);

    SectorPlace& place = places[trackIndex(write.cylinder, write.head)][write.index];
    const std::size_t written = place.at;
    place.type = plan.type;
    // Every record behind the written one moved by the change in its length.
    if (plan.newLength != plan.oldLength) {
        for (std::vector<SectorPlace>& track : places)
            for (SectorPlace& other : track)
                if (other.at > written) other.at = other.at + plan.newLength - plan.oldLength;
    }

    SectorRecord& sector = model.track(write.cylinder, write.head)->sectors[write.index];
    sector.data = std::move(plan.contents);
    sector.dataLost = false;
    sector.deleted = write.deleted;
    sector.status = statusOf(plan.type);
}

std::string imdHeaderLine(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    return printed("IMD 1.18: %02d/%02d/%04d %02d:%02d:%02d\r\n", parts.tm_mday, parts.tm_mon + 1,
                   parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

namespace {

// The record type a sector of the model is stored with, packing aside.
std::uint8_t typeFor(const SectorRecord& sector) {
    if (sector.status == biosResult::missingDataMark) return imdType::unavailable;
    if (sector.status != biosResult::ok) return sector.deleted ? imdType::deletedDataError : imdType::dataError;
    return sector.deleted ? imdType::deleted : imdType::normal;
}

}  // namespace

std::vector<std::uint8_t> encodeImd(const DiskModel& disk, std::string_view header) {
    std::vector<std::uint8_t> file;
    for (char c : header)
        if (static_cast<std::uint8_t>(c) != endOfHeader) file.push_back(static_cast<std::uint8_t>(c));
    file.push_back(endOfHeader);

    for (unsigned cylinder = 0; cylinder < std::min(disk.cylinders(), 256u); ++cylinder) {
        for (unsigned head = 0; head < std::min(disk.heads(), 2u); ++head) {
            const TrackRecord& track = *disk.track(cylinder, head);
            const std::vector<SectorRecord>& sectors = track.sectors;
            if (sectors.empty()) {
                // A blank track the image holds is a track record of no sectors.
                if (!track.readBlank) continue;
                const bool fm = n5200::isFmTrack(cylinder, head);
                file.insert(file.end(), {static_cast<std::uint8_t>(fm ? 0 : firstMfmMode),
                                         static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head), 0,
                                         n5200::sizeCode(cylinder, head)});
                continue;
            }
            const std::size_t count = std::min<std::size_t>(sectors.size(), mostSectorsPerTrack);
            const SectorRecord& first = sectors.front();
            // Past these two limits the losses imdLosses names are taken.
            const std::uint8_t sizeCode = std::min(first.sizeCode, largestSizeCode);
            const std::size_t sectorSize = std::size_t{128} << sizeCode;
            bool cylinderMap = false;
            bool headMap = false;
            for (std::size_t index = 0; index < count; ++index) {
                cylinderMap = cylinderMap || sectors[index].cylinder != cylinder;
                headMap = headMap || sectors[index].head != head;
            }

            file.push_back(first.recording == Recording::Fm ? 0 : firstMfmMode);
            file.push_back(static_cast<std::uint8_t>(cylinder));
            file.push_back(static_cast<std::uint8_t>(head | (cylinderMap ? cylinderMapFlag : 0) |
                                                     (headMap ? headMapFlag : 0)));
            file.push_back(static_cast<std::uint8_t>(count));
            file.push_back(sizeCode);
            for (std::size_t index = 0; index < count; ++index) file.push_back(sectors[index].record);
            if (cylinderMap)
                for (std::size_t index = 0; index < count; ++index) file.push_back(sectors[index].cylinder);
            if (headMap)
                for (std::size_t index = 0; index < count; ++index) file.push_back(sectors[index].head);

            for (std::size_t index = 0; index < count; ++index) {
                const SectorRecord& sector = sectors[index];
                const std::uint8_t type = typeFor(sector);
                if (type == imdType::unavailable) {
                    file.push_back(type);
                    continue;
                }
                std::vector<std::uint8_t> data = sector.data;
                data.resize(sectorSize, 0x00);
                if (std::all_of(data.begin(), data.end(), [&](std::uint8_t byte) { return byte == data.front(); })) {
                    file.push_back(static_cast<std::uint8_t>(type + 1));
                    file.push_back(data.front());
                } else {
                    file.push_back(type);
                    file.insert(file.end(), data.begin(), data.end());
                }
            }
        }
    }
    return file;
}

int identifyImd(std::span<const std::uint8_t> start, std::uint64_t) {
    return ImdImage::recognizes(start) ? 300 : 0;
}

std::unique_ptr<ImageFormat> readImd(const ImageFile& file) {
    return std::make_unique<ImdImage>(file.path(), file.readAll());
}

std::vector<std::uint8_t> writeImd(const DiskModel& disk, const WriteSettings& settings) {
    return encodeImd(disk, settings.imdHeader);
}

void imdLosses(const DiskModel& disk, std::vector<std::string>& losses) {
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
            if (sectors.empty()) continue;
            const SectorRecord& first = sectors.front();
            bool mixedDensity = false;
            bool mixedSize = false;
            for (const SectorRecord& sector : sectors) {
                mixedDensity = mixedDensity || sector.recording != first.recording;
                mixedSize = mixedSize || sector.sizeCode != first.sizeCode;
            }
            if (mixedDensity) losses.push_back(trackName(cylinder, head) + ": FM and MFM sectors on one track");
            if (mixedSize) losses.push_back(trackName(cylinder, head) + ": sectors of different sizes on one track");
            if (sectors.size() > mostSectorsPerTrack)
                losses.push_back(trackName(cylinder, head) +
                                 printed(": %zu sectors on one track (IMD keeps %u)", sectors.size(), mostSectorsPerTrack));
            if (first.sizeCode > largestSizeCode)
                losses.push_back(trackName(cylinder, head) + printed(": sectors of size code %u", first.sizeCode));
            for (const SectorRecord& sector : sectors) {
                const std::uint8_t fault = sector.status;
                if (fault == biosResult::missingDataMark) {
                    if (sector.deleted)
                        losses.push_back(sectorName(cylinder, head, sector) + ": deleted mark without a data field");
                    if (std::any_of(sector.data.begin(), sector.data.end(),
                                    [](std::uint8_t byte) { return byte != 0; }))
                        losses.push_back(sectorName(cylinder, head, sector) + ": data without a data mark");
                } else if (fault != biosResult::ok && fault != biosResult::dataCrcError) {
                    losses.push_back(sectorName(cylinder, head, sector) + ": " + faultName(fault) +
                                     " (IMD keeps only data errors)");
                }
            }
        }
    }
}

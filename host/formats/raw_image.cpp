/*
 * Turns a headerless sector dump into a disk model and back, finding each sector purely by
 * arithmetic on its position. Loading fills a freshly formatted model from the bytes, and the two
 * are then kept side by side. A write passes through them in steps: cannotStore gives a refusal or
 * an empty string, encodeWith builds the changed file without touching the object, and commit
 * takes that file over and refreshes the model. Going the other way, encodeRaw picks matching
 * sectors out of any disk model, and rawLosses lists what that choice drops or fills in.
 */
#include "host/formats/raw_image.h"

#include "host/files/image_error.h"
#include "host/formats/image_format_table.h"
#include "host/model/n5200_layout.h"
#include "host/model/sector_names.h"
#include "host/text/printed_text.h"

#include <algorithm>
#include <utility>

namespace {

// Where a track's first sector lies in the file.
std::size_t trackOffset(unsigned cylinder, unsigned head) {
    // Summed track by track because the first track is shorter: cylinder 0 head 1 starts at 26 *
    // 128 = 3328, and the track after it at 3328 + 26 * 256 = 9984.
    std::size_t offset = 0;
    for (unsigned before = 0; before < cylinder * n5200::heads + head; ++before)
        offset += n5200::sectorsPerTrack * n5200::sectorBytes(before / n5200::heads, before % n5200::heads);
    return offset;
}

}  // namespace

RawImage::RawImage(const std::string& path, std::vector<std::uint8_t> fileBytes)
    : path(path), bytes(std::move(fileBytes)), model(formattedN5200Disk(0x00)) {
    // Checked before any copying, since the loops below read the full size without further bounds
    // checks. The count comes from the member because the parameter has been moved from.
    if (bytes.size() != fileSize)
        throw imageError(path, "a raw N5200 image holds exactly 1,021,696 bytes, this file holds " +
                                   std::to_string(bytes.size()));
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            auto from = bytes.begin() + static_cast<std::ptrdiff_t>(trackOffset(cylinder, head));
            // The file holds no IDs, so the model's own sector order decides which bytes go where.
            for (SectorRecord& sector : model.track(cylinder, head)->sectors) {
                std::copy_n(from, sector.data.size(), sector.data.begin());
                from += static_cast<std::ptrdiff_t>(sector.data.size());
            }
        }
    }
}

// The index counts from 0 within the track: index 2 on cylinder 0 head 1 gives 3328 + 2 * 256 =
// 3840.
std::size_t RawImage::dataOffset(const SectorWrite& write) const {
    return trackOffset(write.cylinder, write.head) + write.index * n5200::sectorBytes(write.cylinder, write.head);
}

std::string RawImage::cannotStore(const SectorWrite& write) const {
    if (write.deleted)
        return path + ": raw images cannot hold a deleted-data mark; convert the image to D88 to write deleted data";
    return {};
}

std::vector<std::uint8_t> RawImage::encodeWith(const SectorWrite& write) const {
    std::vector<std::uint8_t> changed = bytes;
    // Longer data is cut so that it cannot run into the next sector; shorter data leaves the rest
    // of the sector as it was.
    const std::size_t length = std::min(write.data.size(), n5200::sectorBytes(write.cylinder, write.head));
    std::copy_n(write.data.begin(), length, changed.begin() + static_cast<std::ptrdiff_t>(dataOffset(write)));
    return changed;
}

// Expects the bytes encodeWith made for the same write. The sector is copied back from them, not
// from write.data, so the model also has the old tail after a short write.
void RawImage::commit(const SectorWrite& write, std::vector<std::uint8_t> fileBytes) {
    bytes = std::move(fileBytes);
    SectorRecord& sector = model.track(write.cylinder, write.head)->sectors[write.index];
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(dataOffset(write));
    std::copy_n(from, sector.data.size(), sector.data.begin());
}

std::vector<std::uint8_t> encodeRaw(const DiskModel& disk) {
    std::vector<std::uint8_t> file;
    file.reserve(RawImage::fileSize);
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            const TrackRecord* track = disk.track(cylinder, head);
            const std::size_t size = n5200::sectorBytes(cylinder, head);
            const Recording recording = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                // The first match wins when an ID occurs twice. Deleted marks and read faults play
                // no part in the match, so such a sector's data is still stored.
                const SectorRecord* found = nullptr;
                if (track != nullptr) {
                    for (const SectorRecord& sector : track->sectors) {
                        if (sector.cylinder == cylinder && sector.head == head && sector.record == record &&
                            sector.sizeCode == n5200::sizeCode(cylinder, head) && sector.recording == recording) {
                            found = &sector;
                            break;
                        }
                    }
                }
                const std::size_t start = file.size();
                // Zeros go in first, so a missing sector, or the end of a short one, still takes
                // its full space and later sectors keep their offsets.
                file.resize(start + size, 0x00);
                if (found != nullptr)
                    std::copy_n(found->data.begin(), std::min(size, found->data.size()),
                                file.begin() + static_cast<std::ptrdiff_t>(start));
            }
        }
    }
    return file;
}

int identifyRaw(std::span<const std::uint8_t>, std::uint64_t size) { return size == RawImage::fileSize ? 100 : 0; }

std::unique_ptr<ImageFormat> readRaw(const ImageFile& file) {
    return std::make_unique<RawImage>(file.path(), file.readAll());
}

std::vector<std::uint8_t> writeRaw(const DiskModel& disk, const WriteSettings&) { return encodeRaw(disk); }

void rawLosses(const DiskModel& disk, std::vector<std::string>& losses) {
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
            if (cylinder >= n5200::cylinders || head >= n5200::heads) {
                if (!sectors.empty()) losses.push_back(trackName(cylinder, head) + ": beyond the N5200 disk");
                continue;
            }
            if (sectors.empty()) {
                const bool held = disk.track(cylinder, head)->inImage();
                losses.push_back(trackName(cylinder, head) + (held ? ": not formatted" : ": not in the image") +
                                 " (raw holds every track formatted)");
                continue;
            }
            // One slot more than the sectors, so that R, counted from 1, is the index directly.
            std::vector<bool> placed(n5200::sectorsPerTrack + 1, false);
            for (const SectorRecord& sector : sectors) {
                // A second sector with an R already placed counts as a loss, in step with
                // encodeRaw keeping the first. The slot is looked up only once isN5200Sector has
                // accepted the sector.
                const bool fits = isN5200Sector(sector, cylinder, head) && !placed[sector.record];
                if (!fits) {
                    losses.push_back(sectorName(cylinder, head, sector) +
                                     printed(": N=%u %s has no place in a raw image", sector.sizeCode,
                                             sector.recording == Recording::Fm ? "FM" : "MFM"));
                    continue;
                }
                placed[sector.record] = true;
                // A placed sector can add two lines, one for its mark and one for its fault.
                if (sector.deleted) losses.push_back(sectorName(cylinder, head, sector) + ": deleted mark");
                if (sector.status != biosResult::ok)
                    losses.push_back(sectorName(cylinder, head, sector) + ": " + faultName(sector.status));
            }
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record)
                if (!placed[record])
                    losses.push_back(trackName(cylinder, head) +
                                     printed(" sector %u: not on the disk (raw holds every sector)", record));
        }
    }
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "host/model/disk_model.h"
#include "host/files/image_error.h"
#include "host/formats/image_format.h"

// What every image format owes a file it accepted: a sector written into it
// gives a file the same format reads back, with that sector changed and
// nothing else, and the image it committed to agrees with that file.

namespace fuzzCheck {

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline bool sameSector(const SectorRecord& a, const SectorRecord& b) {
    return a.cylinder == b.cylinder && a.head == b.head && a.record == b.record && a.sizeCode == b.sizeCode &&
           a.recording == b.recording && a.deleted == b.deleted && a.status == b.status && a.data == b.data;
}

inline bool sameDisk(const DiskModel& a, const DiskModel& b) {
    if (a.cylinders() != b.cylinders() || a.heads() != b.heads()) return false;
    for (unsigned cylinder = 0; cylinder < a.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < a.heads(); ++head) {
            const auto& left = a.track(cylinder, head)->sectors;
            const auto& right = b.track(cylinder, head)->sectors;
            if (left.size() != right.size()) return false;
            if (a.track(cylinder, head)->inImage() != b.track(cylinder, head)->inImage()) return false;
            for (std::size_t i = 0; i < left.size(); ++i)
                if (!sameSector(left[i], right[i])) return false;
        }
    }
    return true;
}

// Writes one sector (which one, and with which mark, chosen from the input)
// and checks the file that comes of it. parse reads a file of the format and
// throws ImageError as opening would.
template <typename Parse>
void writeAndReadBack(ImageFormat& image, std::span<const std::uint8_t> input, Parse parse) {
    const DiskModel& disk = image.disk();
    std::size_t pick = input.empty() ? 0 : input[input.size() / 2] + input.size();
    const TrackRecord* track = nullptr;
    unsigned cylinder = 0;
    unsigned head = 0;
    for (unsigned c = 0; c < disk.cylinders() && track == nullptr; ++c) {
        for (unsigned h = 0; h < disk.heads() && track == nullptr; ++h) {
            if (!disk.track(c, h)->sectors.empty()) {
                track = disk.track(c, h);
                cylinder = c;
                head = h;
            }
        }
    }
    if (track == nullptr) return;

    SectorWrite write;
    write.cylinder = cylinder;
    write.head = head;
    write.index = pick % track->sectors.size();
    const SectorRecord before = track->sectors[write.index];
    // A sector without a data field gets one of its full size, zeros past
    // what the write brings.
    const std::size_t size = before.data.empty() && before.sizeCode <= 7 ? std::size_t{128} << before.sizeCode
                                                                         : before.data.size();
    // The whole sector, more than it holds, or its first half.
    std::vector<std::uint8_t> data(pick % 3 == 0 ? size : pick % 3 == 1 ? size + 1 : size / 2);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7) ^ pick);
    write.data = data;
    write.deleted = (pick & 4) != 0;
    if (!image.cannotStore(write).empty()) {
        write.deleted = false;
        if (!image.cannotStore(write).empty()) return;
    }

    DiskModel expected = disk;
    std::vector<std::uint8_t> written = image.encodeWith(write);
    std::unique_ptr<ImageFormat> again;
    try {
        again = parse(written);
    } catch (const ImageError&) {
        broken("a file made by writing one sector no longer opens");
    }

    const SectorRecord& after = again->disk().track(cylinder, head)->sectors[write.index];
    if (after.cylinder != before.cylinder || after.head != before.head || after.record != before.record ||
        after.sizeCode != before.sizeCode || after.recording != before.recording)
        broken("the write changed the sector's ID field");
    if (after.data.size() != size) broken("the write changed the sector's size");
    for (std::size_t i = 0; i < size; ++i)
        if (after.data[i] != (i < data.size() ? data[i] : i < before.data.size() ? before.data[i] : 0x00))
            broken("the sector does not hold the bytes written and, past them, what it held");
    if (after.deleted != write.deleted) broken("the sector does not carry the mark written");
    if (after.status != biosResult::ok) broken("a written sector is not good");
    expected.track(cylinder, head)->sectors[write.index] = after;
    if (!sameDisk(expected, again->disk())) broken("the write changed another sector");

    image.commit(write, std::move(written));
    if (!sameDisk(image.disk(), again->disk())) broken("the image and the file it wrote disagree");
}

}  // namespace fuzzCheck

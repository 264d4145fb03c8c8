// served_disk: the disk the drive test's emulated controller serves, and
// the checks of what n52fd-image read made of it and write left on it.
//
//   served_disk make RAW SECTORS      a raw PC image, 80 cylinders, 2 heads,
//                                     SECTORS 512-byte slots a track
//   served_disk check IMAGE RAW SECTORS
//                                     every sector the layout asks for that
//                                     the served disk has (R 1 to SECTORS of
//                                     cylinders 0-76) is in IMAGE, good, with
//                                     the first 128 << N bytes of its slot;
//                                     every other one is missing
//   served_disk n5200 D88 MARK        a whole N5200 disk to write, each
//                                     sector's bytes its own and MARK's
//   served_disk holds RAW D88 FIRST END
//                                     the tracks FIRST to END - 1 (cylinder
//                                     * 2 + head) of the served disk hold the
//                                     D88's sectors, each in the first 128
//                                     << N bytes of its slot, 26 slots a track
//
// QEMU's controller answers every ID with a 512-byte slot whatever the FM
// or MFM bit says; the sector size code sets only how many bytes move. Its
// FORMAT takes none of the IDs and writes nothing: it only makes the
// drive's slots a track the format's count, here 26.

#include "host/formats/image_format_table.h"
#include "host/model/disk_model.h"
#include "imagetool/image_files.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr unsigned servedCylinders = 80;
constexpr unsigned heads = 2;
constexpr std::size_t slotBytes = 512;

// Each slot's bytes tell where they came from: C, H, R, a marker, and a
// run that starts at a place of its own.
std::vector<std::uint8_t> slot(unsigned cylinder, unsigned head, unsigned record) {
    std::vector<std::uint8_t> bytes(slotBytes);
    for (std::size_t i = 0; i < slotBytes; ++i) bytes[i] = static_cast<std::uint8_t>(i + 7 * cylinder + 3 * head + record);
    bytes[0] = static_cast<std::uint8_t>(cylinder);
    bytes[1] = static_cast<std::uint8_t>(head);
    bytes[2] = static_cast<std::uint8_t>(record);
    bytes[3] = 0xA5;
    return bytes;
}

int writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "served_disk: cannot write %s\n", path.c_str());
        return 2;
    }
    return 0;
}

int make(const std::string& path, unsigned sectors) {
    std::vector<std::uint8_t> raw;
    for (unsigned cylinder = 0; cylinder < servedCylinders; ++cylinder)
        for (unsigned head = 0; head < heads; ++head)
            for (unsigned record = 1; record <= sectors; ++record) {
                const std::vector<std::uint8_t> bytes = slot(cylinder, head, record);
                raw.insert(raw.end(), bytes.begin(), bytes.end());
            }
    return writeFile(path, raw);
}

int check(const std::string& imagePath, const std::string& rawPath, unsigned sectors) {
    std::ifstream in(rawPath, std::ios::binary);
    const std::vector<std::uint8_t> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (raw.size() != servedCylinders * heads * sectors * slotBytes) {
        std::fprintf(stderr, "served_disk: %s is not a disk of %u sectors a track\n", rawPath.c_str(), sectors);
        return 2;
    }
    LoadedImage image = loadImage(imagePath);
    const DiskModel& disk = image.format->disk();

    unsigned wrong = 0, right = 0;
    auto fault = [&](unsigned c, unsigned h, unsigned r, const char* what) {
        if (++wrong <= 20) std::printf("  C/H/R %u/%u/%u: %s\n", c, h, r, what);
    };
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            const TrackRecord* track = disk.track(cylinder, head);
            for (unsigned record = 1; record <= n5200::sectorsPerTrack; ++record) {
                const SectorRecord* found = nullptr;
                if (track != nullptr)
                    for (const SectorRecord& sector : track->sectors)
                        if (sector.record == record) found = &sector;
                if (record > sectors) {
                    if (found != nullptr) fault(cylinder, head, record, "in the image, but not on the served disk");
                    continue;
                }
                if (found == nullptr) {
                    fault(cylinder, head, record, "missing");
                    continue;
                }
                const std::size_t bytes = n5200::sectorBytes(cylinder, head);
                const std::size_t at = ((cylinder * heads + head) * sectors + record - 1) * slotBytes;
                const std::vector<std::uint8_t> served(raw.begin() + static_cast<std::ptrdiff_t>(at),
                                                       raw.begin() + static_cast<std::ptrdiff_t>(at + bytes));
                if (found->status != 0x00 || found->deleted) fault(cylinder, head, record, "not read as good");
                else if (found->data != served) fault(cylinder, head, record, "other bytes than the served slot's");
                else ++right;
            }
        }
    }
    if (wrong > 0) {
        std::printf("%s: %u sectors wrong, %u as served\n", imagePath.c_str(), wrong, right);
        return 1;
    }
    std::printf("%s: all %u sectors as served, byte for byte\n", imagePath.c_str(), right);
    return 0;
}

// Each sector's bytes tell where they came from and which disk: C, H, R,
// the mark, and a run of its own.
int makeN5200(const std::string& path, unsigned mark) {
    DiskModel disk = formattedN5200Disk(0x00);
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder)
        for (unsigned head = 0; head < heads; ++head)
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors) {
                for (std::size_t i = 0; i < sector.data.size(); ++i)
                    sector.data[i] = static_cast<std::uint8_t>(i * mark + 5 * cylinder + head + sector.record);
                sector.data[0] = static_cast<std::uint8_t>(cylinder);
                sector.data[1] = static_cast<std::uint8_t>(head);
                sector.data[2] = sector.record;
                sector.data[3] = static_cast<std::uint8_t>(mark);
            }
    return writeFile(path, encodeImage(*formatNamed("D88"), disk, false, ""));
}

int holds(const std::string& rawPath, const std::string& imagePath, unsigned first, unsigned end) {
    constexpr unsigned formatted = n5200::sectorsPerTrack;
    std::ifstream in(rawPath, std::ios::binary);
    const std::vector<std::uint8_t> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LoadedImage image = loadImage(imagePath);
    const DiskModel& disk = image.format->disk();
    unsigned wrong = 0, right = 0;
    for (unsigned track = first; track < end; ++track) {
        const unsigned cylinder = track / heads, head = track % heads;
        for (const SectorRecord& sector : disk.track(cylinder, head)->sectors) {
            const std::size_t at = (track * formatted + sector.record - 1) * slotBytes;
            if (at + sector.data.size() > raw.size() ||
                !std::equal(sector.data.begin(), sector.data.end(), raw.begin() + static_cast<std::ptrdiff_t>(at))) {
                if (++wrong <= 20) std::printf("  C/H/R %u/%u/%u: not as %s has it\n", cylinder, head, sector.record,
                                               imagePath.c_str());
                continue;
            }
            ++right;
        }
    }
    if (wrong > 0) {
        std::printf("%s: %u sectors of tracks %u-%u not as %s has them, %u as it has\n", rawPath.c_str(), wrong,
                    first, end - 1, imagePath.c_str(), right);
        return 1;
    }
    std::printf("%s: tracks %u-%u hold %s, %u sectors byte for byte\n", rawPath.c_str(), first, end - 1,
                imagePath.c_str(), right);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    try {
        if (words.size() == 3 && words[0] == "make") return make(words[1], std::stoul(words[2]));
        if (words.size() == 4 && words[0] == "check") return check(words[1], words[2], std::stoul(words[3]));
        if (words.size() == 3 && words[0] == "n5200") return makeN5200(words[1], std::stoul(words[2]));
        if (words.size() == 5 && words[0] == "holds")
            return holds(words[1], words[2], std::stoul(words[3]), std::stoul(words[4]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "served_disk: %s\n", error.what());
        return 2;
    }
    std::fprintf(stderr, "usage: served_disk make RAW SECTORS | check IMAGE RAW SECTORS | n5200 D88 MARK | "
                         "holds RAW D88 FIRST END\n");
    return 2;
}

/*
 * Builds the disks the benchmarks run on and puts one into a D88 file. Both disk builders start
 * from a formatted N5200 disk and overwrite the data of its sectors in cylinder, head, sector
 * order, so each call gives the same bytes. DiskImageFile encodes such a disk into a temporary
 * folder that lives as long as the object.
 */
#include "bench_fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

#include "host/formats/d88_image.h"
#include "view/code_tables.h"

SectorBytes kanjiSector() {
    SectorBytes sector{};
    for (std::size_t pair = 0; pair < 128; ++pair) {
        // JIS rows 0x30-0x4F with cells 0x21-0x7E; the N5200 first byte of rows below 0x3E is row + 0x3F.
        const unsigned row = 0x30 + pair / 8 % 0x0E;
        // Stepping by 11 modulo 94 scatters the cells: pair 9 has row 0x31 and cell 0x21 + 99 % 94
        // = 0x26.
        const unsigned cell = 0x21 + pair * 11 % 0x5E;
        sector[2 * pair] = jis8ToEbcdik[row + 0x3F];
        sector[2 * pair + 1] = jis8ToEbcdik[cell];
    }
    return sector;
}

DiskModel kanjiDisk() {
    const SectorBytes text = kanjiSector();
    DiskModel disk = formattedN5200Disk(0x40);
    std::size_t place = 0;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors) {
                // An even shift keeps both bytes of a pair together. Place 3 shifts by 6, and
                // place 64 starts again at 0. The increment comes before the letters below, so the
                // first sector starts with BCDE.
                const std::size_t shift = 2 * (place++ % 64);
                for (std::size_t at = 0; at < sector.data.size(); ++at)
                    sector.data[at] = text[(at + shift) % 256];
                // A few ASCII letters before the kanji, as a record key would be.
                for (std::size_t at = 0; at < 4; ++at) sector.data[at] = jis8ToEbcdik['A' + (place + at) % 26];
            }
        }
    }
    return disk;
}

DiskModel randomDisk() {
    std::mt19937 random(5200);
    DiskModel disk = formattedN5200Disk(0x00);
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors) {
                // The top eight of the generator's 32 bits.
                for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random() >> 24);
            }
        }
    }
    return disk;
}

DiskImageFile::DiskImageFile(const DiskModel& disk) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/n52fd-bench-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so pattern is the real folder only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    folder = pattern;
    file = folder + "/disk.d88";
    const std::vector<std::uint8_t> bytes = encodeD88(disk);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file);
}

DiskImageFile::~DiskImageFile() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(folder, ignored);
}

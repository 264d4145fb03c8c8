// Writes the walk's hardest disk: a D88 image of the N5200 disk whose every
// sector holds random bytes, every byte value alike, so each code's pair
// rules, the text column's substitutions and the translator's glyphs all
// run. The bytes come from std::mt19937 with a fixed seed, which the
// standard defines exactly: every build makes the same file.
//
// usage: make_random_disk IMAGE

#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "host/d88_image.h"
#include "host/disk_model.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    std::mt19937 random(5200);
    DiskModel disk = formattedN5200Disk(0x00);
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors) {
                for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random() >> 24);
            }
        }
    }
    const std::vector<std::uint8_t> bytes = encodeD88(disk);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_random_disk: %s: cannot write the image\n", argv[1]);
        return 2;
    }
    return 0;
}

// Writes the walk's hardest disk, randomDisk, as a D88 image: the same
// disk the cycle benchmark reads.
//
// usage: make_random_disk IMAGE

#include <cstdio>
#include <fstream>
#include <vector>

#include "bench_fixtures.h"
#include "host/formats/d88_image.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> bytes = encodeD88(randomDisk());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_random_disk: %s: cannot write the image\n", argv[1]);
        return 2;
    }
    return 0;
}

// Writes the files of tests/doubles/oversized_images.h into FOLDER, each a
// few kilobytes that claim far more than a disk holds, and a KryoFlux track
// file of 3 GB, sparse: what bench/oversized-info.sh runs info on. Each
// KryoFlux track file gets a folder of its own, so that none makes a set
// with another.
//
// usage: n52fd_make_oversized_images FOLDER

#include "doubles/oversized_images.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        for (const OversizedImage& image : oversizedImages()) {
            std::filesystem::path path = folder / image.name;
            if (image.name.ends_with(".raw")) {
                std::filesystem::create_directories(folder / "overflow");
                path = folder / "overflow" / image.name;
            }
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
            if (!out) throw std::runtime_error("cannot write " + path.string());
            std::printf("%s\t%s\n", path.c_str(), image.claim.c_str());
        }
        std::filesystem::create_directories(folder / "sparse");
        const std::filesystem::path sparse = folder / "sparse" / "track00.0.raw";
        writeSparseKryoFluxTrack(sparse.string(), std::uint64_t{3} << 30);
        std::printf("%s\t%s\n", sparse.c_str(), "a KryoFlux track file of 3 GB, sparse");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}

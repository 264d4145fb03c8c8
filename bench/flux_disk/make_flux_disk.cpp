// Writes one disk as the flux files a rescuer would bring: FOLDER/disk.scp
// (three revolutions a track, or REVOLUTIONS), FOLDER/kryoflux/trackCC.H.raw
// (the same revolutions, one file a track) and FOLDER/disk.hfe (version 1, the
// track's cells at 500 kbps, as an emulator plays them). The flux comes
// from the tests' encoder, played as a slightly worn drive would: 1 % fast,
// a slow wobble of 0.5 %, and a twentieth of a cell of jitter, drawn afresh
// each revolution. A bitcell image holds no jitter: its cells are the
// encoder's own.
//
// usage: n52fd_make_flux_disk DISK FOLDER [REVOLUTIONS]   (DISK: a D88)

#include "doubles/flux_encoder.h"
#include "doubles/flux_files.h"
#include "host/formats/d88_image.h"
#include "host/files/image_error.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void save(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s DISK FOLDER [REVOLUTIONS]\n", argv[0]);
        return 2;
    }
    // As many as a capture takes: more than a few for a disk that reads badly.
    const unsigned revolutions = argc == 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 3;
    if (revolutions < 1 || revolutions > 32) {
        std::fprintf(stderr, "%s: REVOLUTIONS is 1 to 32\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const D88Image image(argv[1], Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        const DiskModel& disk = image.disk();
        const std::filesystem::path folder(argv[2]);
        std::filesystem::create_directories(folder / "kryoflux");

        FluxEncoding encoding;
        encoding.revolutions = revolutions;
        encoding.tickNanoseconds = 25.0;
        encoding.speedError = 0.01;
        encoding.wobble = 0.005;
        encoding.jitter = 0.05;

        ScpLayout scp;
        scp.flags = 0x01 | 0x02 | 0x04;  // index-cued, 96 tpi, 360 rpm
        HfeLayout hfe;
        // A D88's track table has room past the disk's 77 cylinders: only the disk's are written.
        const unsigned cylinders = std::min(disk.cylinders(), n5200::cylinders);
        for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
            std::array<Bytes, 2> sides;
            for (unsigned head = 0; head < disk.heads(); ++head) {
                encoding.seed = cylinder * 2 + head + 1;
                const FluxTrackCapture capture = encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding);
                scp.tracks.push_back(scpTrackOf(cylinder, head, capture));
                char name[32];
                std::snprintf(name, sizeof name, "track%02u.%u.raw", cylinder, head);
                save(folder / "kryoflux" / name, kryofluxStream(capture));
                const Recording recording = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
                sides[head] = hfeSideOf(encodeTrackCells(*disk.track(cylinder, head), recording), recording == Recording::Fm ? 2 : 1);
            }
            hfe.cylinders.push_back(std::move(sides));
        }
        save(folder / "disk.scp", scpFile(scp));
        save(folder / "disk.hfe", hfeFile(hfe));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}

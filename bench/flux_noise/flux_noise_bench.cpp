// How far the decoder reads worn flux: a known disk (every sector random
// bytes) made into full-disk captures of three revolutions, 6 % fast with a
// 3 % wobble, for each kind and level of noise; each is written as an SCP
// in memory and decoded through the product's path (the SCP reader and
// FluxImage), and every sector is held against the disk it was made of.
//
// usage: n52fd_flux_noise [--cylinders=N] [--case=NAME] [--scp=FILE]
//   --cylinders  only the first N cylinders (77 by default)
//   --case       only the case of that name (see the table it prints)
//   --scp        with --case, also write that capture to FILE (for timing
//                a conversion of it)
//
// A sector is right when it reads good with the bytes and mark written;
// flagged when it reads with a fault (or not at all); repaired when it is
// right and the decoder says it put a bit right from the CRC; wrong when it
// reads good with other bytes: the one outcome that must never happen.

#include "doubles/flux_encoder.h"
#include "doubles/flux_files.h"
#include "host/formats/flux_image.h"
#include "host/formats/memory_image_file.h"
#include "host/formats/scp_image.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct NoiseCase {
    const char* name;
    const char* what;
    FluxNoise noise;
};

FluxNoise worn() {
    FluxNoise noise;
    noise.speedError = 0.06;
    noise.wobble = 0.03;
    noise.wobbleCycles = 1.0;
    return noise;
}

FluxNoise intervalJitter(double level) {
    FluxNoise noise = worn();
    noise.intervalJitter = level;
    return noise;
}

FluxNoise transitionJitter(double level, double peakShift = 0.0) {
    FluxNoise noise = worn();
    noise.jitter = level;
    noise.peakShift = peakShift;
    return noise;
}

FluxNoise withDropouts(unsigned count) {
    FluxNoise noise = transitionJitter(0.08);
    noise.dropouts = count;
    noise.dropoutCells = 40;
    return noise;
}

FluxNoise withSlip() {
    FluxNoise noise = transitionJitter(0.08);
    noise.slipRevolution = 1;
    return noise;
}

std::vector<NoiseCase> noiseCases() {
    return {
        {"clean", "no noise, speed and wobble only", worn()},
        {"interval10", "10 % interval jitter", intervalJitter(0.10)},
        {"interval12", "12 % interval jitter", intervalJitter(0.12)},
        {"interval13", "13 % interval jitter", intervalJitter(0.13)},
        {"interval15", "15 % interval jitter", intervalJitter(0.15)},
        {"transition13", "13 % per transition", transitionJitter(0.13)},
        {"peakShift13", "13 % per transition + peak shift 0.1", transitionJitter(0.13, 0.1)},
        {"transition18", "18 % per transition", transitionJitter(0.18)},
        {"peakShift18", "18 % per transition + peak shift 0.1", transitionJitter(0.18, 0.1)},
        {"transition20", "20 % per transition", transitionJitter(0.20)},
        // Past what can be read: thousands of sectors with no reading right,
        // each tried against its CRC and for a repair, none to be shown good wrong.
        {"transition24", "24 % per transition", transitionJitter(0.24)},
        {"dropouts", "8 % per transition + 4 dropouts of 40 cells a revolution", withDropouts(4)},
        {"slip", "8 % per transition + a cell gained in revolution 2", withSlip()},
    };
}

DiskModel knownDisk() {
    DiskModel disk = formattedN5200Disk(0x00);
    std::mt19937 random(2027);
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head)
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors)
                for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random());
    return disk;
}

std::vector<std::uint8_t> captureOf(const DiskModel& disk, unsigned cylinders, const FluxNoise& noise) {
    FluxEncoding encoding;
    static_cast<FluxNoise&>(encoding) = noise;
    encoding.revolutions = 3;
    ScpLayout scp;
    scp.flags = 0x01 | 0x02 | 0x04;
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head) {
            encoding.seed = 1000 + cylinder * 2 + head;
            const FluxTrackCapture capture = encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding);
            scp.tracks.push_back(scpTrackOf(cylinder, head, capture));
        }
    return scpFile(scp);
}

struct Tally {
    unsigned sectors = 0, right = 0, flagged = 0, repaired = 0, wrong = 0;
    double seconds = 0;
};

Tally decodeAndCount(const DiskModel& disk, unsigned cylinders, std::vector<std::uint8_t> bytes) {
    Tally tally;
    const MemoryImageFile file("capture.scp", std::move(bytes));
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<ImageFormat> image = readScp(file);
    tally.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const std::vector<SectorRecord>& got = image->disk().track(cylinder, head)->sectors;
            const DecodedTrack* decoded = image->decodedTrack(cylinder, head);
            for (const SectorRecord& want : disk.track(cylinder, head)->sectors) {
                ++tally.sectors;
                const SectorRecord* found = nullptr;
                std::size_t at = 0;
                for (std::size_t i = 0; i < got.size(); ++i)
                    if (got[i].cylinder == want.cylinder && got[i].head == want.head && got[i].record == want.record &&
                        got[i].sizeCode == want.sizeCode) {
                        found = &got[i];
                        at = i;
                        break;
                    }
                if (found == nullptr || found->status != biosResult::ok) {
                    ++tally.flagged;
                    continue;
                }
                if (found->data != want.data || found->deleted != want.deleted) {
                    ++tally.wrong;
                    std::fprintf(stderr, "wrong shown good: %u/%u/%u\n", cylinder, head, want.record);
                    continue;
                }
                ++tally.right;
                if (decoded != nullptr && at < decoded->sectors.size() && decoded->sectors[at].merged.repaired.has_value())
                    ++tally.repaired;
            }
        }
    return tally;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned cylinders = n5200::cylinders;
    std::string only, scpPath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--cylinders=", 0) == 0) cylinders = static_cast<unsigned>(std::stoul(argument.substr(12)));
        else if (argument.rfind("--case=", 0) == 0) only = argument.substr(7);
        else if (argument.rfind("--scp=", 0) == 0) scpPath = argument.substr(6);
        else {
            std::fprintf(stderr, "usage: %s [--cylinders=N] [--case=NAME] [--scp=FILE]\n", argv[0]);
            return 2;
        }
    }
    if (cylinders == 0 || cylinders > n5200::cylinders) cylinders = n5200::cylinders;
    const DiskModel disk = knownDisk();
    std::printf("%-13s %-58s %7s %7s %7s %8s %5s %7s\n", "case", "noise", "sectors", "right", "flagged", "repaired",
                "wrong", "decode");
    int status = 0;
    for (const NoiseCase& noiseCase : noiseCases()) {
        if (!only.empty() && only != noiseCase.name) continue;
        std::vector<std::uint8_t> bytes = captureOf(disk, cylinders, noiseCase.noise);
        if (!scpPath.empty()) {
            std::ofstream out(scpPath, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", scpPath.c_str());
                return 1;
            }
        }
        const Tally tally = decodeAndCount(disk, cylinders, std::move(bytes));
        std::printf("%-13s %-58s %7u %7u %7u %8u %5u %6.2fs\n", noiseCase.name, noiseCase.what, tally.sectors,
                    tally.right, tally.flagged, tally.repaired, tally.wrong, tally.seconds);
        std::fflush(stdout);
        if (tally.wrong != 0) status = 1;
    }
    return status;
}

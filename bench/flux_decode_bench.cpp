// Decoding one track of flux, three revolutions as a flux capture holds
// them: the clock over every interval, the marks, the fields and the merge.
// A full disk is 154 of these.

#include <benchmark/benchmark.h>

#include "doubles/flux_encoder.h"
#include "host/flux/flux_track_decoder.h"

#include <random>

namespace {

FluxTrackCapture capturedTrack(unsigned cylinder, unsigned head, double jitter) {
    DiskModel disk = formattedN5200Disk(0x00);
    std::mt19937 random(3);
    for (SectorRecord& sector : disk.track(cylinder, head)->sectors)
        for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random());
    FluxEncoding encoding;
    encoding.revolutions = 3;
    encoding.speedError = 0.01;
    encoding.jitter = jitter;
    return encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding);
}

void decodeTrack(benchmark::State& state, unsigned cylinder, unsigned head, double jitter) {
    const FluxTrackCapture capture = capturedTrack(cylinder, head, jitter);
    const Recording likely = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
    for (auto _ : state) {
        TrackRecord sectors;
        DecodedTrack track = decodeFluxTrack(capture, likely, sectors);
        benchmark::DoNotOptimize(track.sectors.data());
        benchmark::DoNotOptimize(sectors.sectors.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * capture.intervals.size()));
}

void decodeMfmTrackOfThreeRevolutions(benchmark::State& state) { decodeTrack(state, 1, 0, 0.03); }
void decodeFmTrackOfThreeRevolutions(benchmark::State& state) { decodeTrack(state, 0, 0, 0.03); }
// Noise enough that some copies are misread: the track is read a second time.
void decodeNoisyMfmTrackOfThreeRevolutions(benchmark::State& state) { decodeTrack(state, 1, 0, 0.11); }
BENCHMARK(decodeMfmTrackOfThreeRevolutions)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeFmTrackOfThreeRevolutions)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeNoisyMfmTrackOfThreeRevolutions)->Unit(benchmark::kMicrosecond);

}  // namespace

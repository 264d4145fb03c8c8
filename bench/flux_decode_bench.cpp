// Decoding one track of flux, three revolutions as a flux capture holds
// them: the clock over every interval, the marks, the fields and the merge.
// A full disk is 154 of these.

#include <benchmark/benchmark.h>

#include "doubles/flux_encoder.h"
#include "host/flux/copy_grouping.h"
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

namespace {

// Grouping the copies of a track of one ID written 5,000 times, read in
// many revolutions: each reading is a sector by its place in the
// revolution. The grouping used to take 25 s for 40 revolutions.
void groupFloodOfOneId(benchmark::State& state) {
    const auto revolutions = static_cast<unsigned>(state.range(0));
    constexpr unsigned times = 5000;
    constexpr std::size_t revolution = 166656;
    CellStream cells;
    cells.cellCount = revolutions * revolution;
    for (unsigned pass = 0; pass <= revolutions; ++pass) cells.indexCells.push_back(pass * revolution);
    FoundFields fields;
    for (unsigned pass = 0; pass < revolutions; ++pass)
        for (unsigned k = 0; k < times; ++k) {
            FoundId id;
            id.mark.field = pass * revolution + 10 + k * 33;
            id.id = {1, 0, 1, 0};
            id.crcGood = true;
            fields.ids.push_back(id);
        }
    const std::vector<StreamFields> streams = {{&cells, fields, RevolutionPlaces(cells, false, fields.ids)}};
    for (auto _ : state) {
        std::vector<SectorFields> sectors = groupCopies(streams);
        benchmark::DoNotOptimize(sectors.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * times * revolutions);
}
BENCHMARK(groupFloodOfOneId)->Arg(40)->Arg(255)->Unit(benchmark::kMillisecond);

}  // namespace

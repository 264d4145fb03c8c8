// The views and the dump of one sector: the work of every display.

#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "view/build_views.h"
#include "view/draw_dump.h"

namespace {

// Every byte value, so every lane of the pair rules is taken: what a disk
// of random bytes shows.
SectorBytes randomSector() {
    SectorBytes sector{};
    std::uint32_t seed = 2026;
    for (std::size_t i = 0; i < 256; ++i) sector[i] = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    return sector;
}

// The sectors timed: 128 kanji pairs, and random bytes.
SectorBytes sectorOfKind(std::int64_t kind) { return kind == 0 ? kanjiSector() : randomSector(); }

void buildViewsOf(benchmark::State& state) {
    SectorViews views;
    views.sectorBuffer = sectorOfKind(state.range(0));
    for (auto _ : state) {
        buildViews(views);
        benchmark::DoNotOptimize(views);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
}
BENCHMARK(buildViewsOf)->ArgNames({"random"})->DenseRange(0, 1);

// Rows 2-19 through a Console, the hex column in each of the four codes.
void drawDumpOf(benchmark::State& state) {
    SectorViews views;
    views.sectorBuffer = sectorOfKind(state.range(0));
    buildViews(views);
    BufferConsole console;
    const int codeMode = static_cast<int>(state.range(1));
    for (auto _ : state) {
        drawDump(console, codeMode, views);
        console.flush();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(console.flushed));
}
BENCHMARK(drawDumpOf)->ArgNames({"random", "code"})->ArgsProduct({{0, 1}, {0, 1, 2, 3}});

}  // namespace

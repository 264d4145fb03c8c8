// The views and the dump of one sector: the work of every display.

#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "view/build_views.h"
#include "view/draw_dump.h"

namespace {

void buildViewsOfKanji(benchmark::State& state) {
    SectorViews views;
    views.sectorBuffer = kanjiSector();
    for (auto _ : state) {
        buildViews(views);
        benchmark::DoNotOptimize(views);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
}
BENCHMARK(buildViewsOfKanji);

// Rows 2-19 through a Console, the hex column in each of the four codes.
void drawDumpOfKanji(benchmark::State& state) {
    SectorViews views;
    views.sectorBuffer = kanjiSector();
    buildViews(views);
    BufferConsole console;
    const int codeMode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        drawDump(console, codeMode, views);
        console.flush();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(console.flushed));
}
BENCHMARK(drawDumpOfKanji)->DenseRange(0, 3);

}  // namespace

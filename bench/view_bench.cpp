// The views and the dump of one sector: the work of every display.

#include <benchmark/benchmark.h>

#include <string>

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

// The hex column in each of the four codes.
void appendDumpOfKanji(benchmark::State& state) {
    SectorViews views;
    views.sectorBuffer = kanjiSector();
    buildViews(views);
    std::string out;
    out.reserve(4096);
    const int codeMode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        out.clear();
        appendDump(out, codeMode, views);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(appendDumpOfKanji)->DenseRange(0, 3);

void drawDumpOfKanji(benchmark::State& state) {
    SectorViews views;
    views.sectorBuffer = kanjiSector();
    buildViews(views);
    BufferConsole console;
    for (auto _ : state) {
        drawDump(console, 1, views);
        console.flush();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(console.flushed));
}
BENCHMARK(drawDumpOfKanji);

}  // namespace

// Opening a whole N5200 disk of 1 MB as D88, as the program does at start:
// open, lock, read and parse, then let go.

#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "host/images/drive_image.h"
#include "host/images/open_image.h"

namespace {

void openDriveImageOf1MB(benchmark::State& state) {
    DiskImageFile image(kanjiDisk());
    for (auto _ : state) {
        auto opened = openDriveImage(image.path(), OpenOptions{});
        benchmark::DoNotOptimize(opened.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1'086'448);
}
BENCHMARK(openDriveImageOf1MB)->Unit(benchmark::kMicrosecond);

}  // namespace

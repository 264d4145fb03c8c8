// One read-display cycle on the real image code, as a down key makes it:
// the request, the views, the dump and the status line, then the flush a
// key wait makes. Every cycle steps to the next sector, round the disk: the
// kanji disk, and the disk of random bytes the walk is timed on.

#include <benchmark/benchmark.h>

#include "app/command_key.h"
#include "app/main_loop.h"
#include "app/viewer.h"
#include "bench_fixtures.h"
#include "host/images/image_disk_bios.h"
#include "host/terminal/key_definition_store.h"
#include "host/images/open_image.h"

namespace {

template <typename ScreenConsole>
void readDisplayCycles(benchmark::State& state) {
    DiskImageFile image(state.range(0) == 0 ? kanjiDisk() : randomDisk());
    ImageDiskBios disk;
    disk.insert(0, openDriveImage(image.path(), OpenOptions{}));
    ScreenConsole console;
    NullPrinter printer;
    KeyDefinitionStore keys;
    Viewer viewer(console, disk, printer, keys);
    viewer.state.askParametersFirst = 0;
    for (auto _ : state) {
        if (readDisplayCycle(viewer) != 0) {
            state.SkipWithError("the cycle ended the run");
            break;
        }
        console.flush();
        nextSector(viewer.state);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(console.flushed));
}

void readDisplayCycleSjis(benchmark::State& state) { readDisplayCycles<BufferConsole>(state); }
void readDisplayCycleUtf8(benchmark::State& state) { readDisplayCycles<TranslatingConsole>(state); }
BENCHMARK(readDisplayCycleSjis)->ArgNames({"random"})->DenseRange(0, 1);
BENCHMARK(readDisplayCycleUtf8)->ArgNames({"random"})->DenseRange(0, 1);

}  // namespace

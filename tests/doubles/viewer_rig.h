#pragma once

#include <string>

#include "app/viewer.h"
#include "doubles/captured_printer.h"
#include "doubles/memory_disk.h"
#include "doubles/memory_function_keys.h"
#include "doubles/test_console.h"

// A whole viewer on test doubles: scripted keys, a virtual screen, a disk in
// memory, a captured printer and an in-memory key store.
struct ViewerRig {
    explicit ViewerRig(std::string keys = {}) : console(std::move(keys)) {}

    const VirtualScreen& screen() const { return console.screen(); }
    int run();  // runViewer, with the exit status it returns

    TestConsole console;
    MemoryDisk disk;
    CapturedPrinter printer;
    MemoryFunctionKeys keys;
    Viewer viewer{console, disk, printer, keys};
};

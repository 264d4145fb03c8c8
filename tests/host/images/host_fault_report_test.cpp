// A write-back that the machine underneath refuses, as the viewer sees it:
// the real disk BIOS over a real image file, with the file system failing
// the write. The viewer must report it as a disk error and end, and the
// image must be exactly what it was.

#include "host/formats/d88_image.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/image_fixtures.h"
#include "host/images/open_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/viewer.h"
#include "doubles/captured_printer.h"
#include "doubles/memory_function_keys.h"
#include "doubles/test_console.h"

namespace {

struct HostFault {
    const char* label;
    int FaultyFileSystem::*call;
    int error;
    const char* reason;                // what the end of the run reports
    std::vector<std::string> folder;   // what lies beside the image afterwards
};

class HostFaultReport : public ::testing::TestWithParam<HostFault> {
protected:
    HostFaultReport() { writeFileBytes(path, original); }

    TemporaryFolder folder;
    std::string path = folder.file("disk.d88");
    std::vector<std::uint8_t> original = encodeD88(smallN5200Disk(2));
    FaultyFileSystem faulty;
};

const std::vector<std::uint8_t>& dataOf(const DiskModel& disk, unsigned cylinder, unsigned head, unsigned record) {
    for (const SectorRecord& sector : disk.track(cylinder, head)->sectors)
        if (sector.record == record) return sector.data;
    throw std::out_of_range("no such sector");
}

}  // namespace

TEST_P(HostFaultReport, endsTheRunAsAnEquipmentCheckAndLeavesTheImage) {
    const HostFault& fault = GetParam();
    // Address 1/0/1, modify the first byte, leave, write with Y; one key at
    // the question ends the run, and the key after it is never read.
    const std::string keys = std::string("\r\r\r\r") + "M" + "41\r" + "\x1b" + "Y" + "k" + "\x0a";
    TestConsole console(keys);
    ImageDiskBios disk;
    OpenOptions options;
    options.fileSystem = &faulty;
    disk.insert(0, openDriveImage(path, options));
    CapturedPrinter printer;
    MemoryFunctionKeys functionKeys;
    Viewer viewer(console, disk, printer, functionKeys);
    faulty.*fault.call = fault.error;

    EXPECT_EQ(runViewer(viewer), 1);

    const VirtualScreen& screen = console.screen();
    EXPECT_EQ(screen.utf8At(21, 11, 20), "デバイスが異常です。");
    EXPECT_EQ(screen.utf8At(23, 44, 11), "Status:4000");
    EXPECT_EQ(screen.attributeAt(21, 11), (VirtualScreen::Attribute{1, false}));
    EXPECT_EQ(screen.utf8At(19, 11, 45), "FD :0 に N5200 の正しい FD が入っていますか？");
    EXPECT_EQ(console.keysRead(), keys.size() - 1);
    EXPECT_EQ(viewer.state.lastStatus, 0x4000);
    // The user's keys are back before the program ends.
    EXPECT_EQ(functionKeys.installed, functionKeys.userTable);

    EXPECT_EQ(disk.lastHostError(), path + ": " + fault.reason);
    EXPECT_TRUE(readFileBytes(path) == original);
    EXPECT_EQ(folder.names(), fault.folder);
    if (fault.folder.size() > 1) {
        EXPECT_TRUE(readFileBytes(path + ".orig") == original);
    }
    // The run, too, still sees the sector as the file holds it.
    const DiskModel& seen = disk.image(0)->disk();
    EXPECT_EQ(dataOf(seen, 1, 0, 1), dataOf(smallN5200Disk(2), 1, 0, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostFaultReport,
    ::testing::Values(HostFault{"fullFileSystem", &FaultyFileSystem::writeError, ENOSPC,
                                "cannot write the image: No space left on device", {"disk.d88"}},
                      // The original is kept beside the image before the rename is tried.
                      HostFault{"renameRefused", &FaultyFileSystem::renameError, EPERM,
                                "cannot replace the image: Operation not permitted", {"disk.d88", "disk.d88.orig"}}),
    [](const ::testing::TestParamInfo<HostFault>& info) { return std::string(info.param.label); });

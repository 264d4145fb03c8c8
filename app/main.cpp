// n52fd: the viewer on this machine. Parses the host options, opens the
// images, the printer and the console, runs the viewer and gives the
// terminal back before anything is reported on standard error.

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/viewer.h"
#include "disk/disk_texts.h"
#include "host/command_line.h"
#include "host/image_disk_bios.h"
#include "host/image_error.h"
#include "host/key_definition_store.h"
#include "host/open_image.h"
#include "host/printer_devices.h"
#include "host/sjis_utf8.h"
#include "host/stream_console.h"
#include "host/terminal_console.h"

#ifndef N52FD_VERSION
#define N52FD_VERSION "0"
#endif

namespace {

constexpr int exitStartFailed = 2;
constexpr int exitPrintoutFailed = 3;

int startFailed(const std::string& message) {
    std::fprintf(stderr, "n52fd: %s\n", message.c_str());
    return exitStartFailed;
}

// One image file in two drives would be two writers of one disk.
std::string sameImageTwice(const std::array<std::string, 4>& images) {
    struct stat seen[4];
    bool known[4] = {};
    for (std::size_t drive = 0; drive < images.size(); ++drive) {
        if (images[drive].empty() || stat(images[drive].c_str(), &seen[drive]) != 0) continue;
        known[drive] = true;
        for (std::size_t earlier = 0; earlier < drive; ++earlier) {
            if (known[earlier] && seen[earlier].st_dev == seen[drive].st_dev &&
                seen[earlier].st_ino == seen[drive].st_ino) {
                return images[drive] + ": the same image is already in drive " + std::to_string(earlier) +
                       "; one image can be in one drive only";
            }
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    try {
        line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const CommandLineError& error) {
        std::fprintf(stderr, "n52fd: %s; see n52fd --help\n", error.what());
        return exitStartFailed;
    }
    if (line.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("n52fd %s\nimage formats: D88 (.d88, .d98), IMD (.imd), raw sector dump (.img, 1,021,696 bytes)\n", N52FD_VERSION);
        return 0;
    }

    bool anyImage = false;
    for (const std::string& image : line.images) anyImage = anyImage || !image.empty();
    // Before the screen opens, so that they stay on the shell's screen.
    for (const std::string& warning : line.warnings) std::fprintf(stderr, "n52fd: warning: %s\n", warning.c_str());
    if (!anyImage) return startFailed("no disk image given; see n52fd --help");
    if (const std::string twice = sameImageTwice(line.images); !twice.empty()) return startFailed(twice);

    std::unique_ptr<HostPrinter> printer;
    ImageDiskBios disk;
    try {
        printer = openPrinter(line.printer, line.printerEncoding == PrintoutEncoding::utf8 ? PrinterEncoding::utf8
                                                                                           : PrinterEncoding::sjis);
        OpenOptions options;
        options.writeProtect = line.writeProtect;
        options.keepBackup = line.keepBackup;
        for (unsigned drive = 0; drive < line.images.size(); ++drive) {
            if (!line.images[drive].empty()) disk.insert(drive, openDriveImage(line.images[drive], options));
        }
    } catch (const std::exception& error) {
        return startFailed(error.what());
    }

    KeyDefinitionStore keys;
    std::unique_ptr<Console> console;
    TerminalConsole* terminal = nullptr;
    try {
        if (line.console == ConsoleMode::sjis) {
            console = std::make_unique<StreamConsole>();
        } else {
            auto opened = TerminalConsole::open(keys);
            terminal = opened.get();
            console = std::move(opened);
        }
    } catch (const std::exception& error) {
        return startFailed(error.what());
    }

    Viewer viewer(*console, disk, *printer, keys);
    applyCommandLine(viewer.state, line.arguments);
    if (line.at) {
        // Address entry starts from these values: four RETURNs read that sector.
        viewer.state.cylinder = line.at->cylinder;
        viewer.state.head = line.at->head;
        viewer.state.sector = line.at->sector;
    }
    int status = runViewer(viewer);
    console->flush();
    if (terminal != nullptr) terminal->restore();

    if (status == 1) {
        // The screen that showed the error is gone with the terminal's alternate screen.
        const ViewerState& at = viewer.state;
        std::fprintf(stderr, "n52fd: disk error %04X on drive %u at C/H/R %u/%u/%u: %s\n", unsigned{at.lastStatus},
                     unsigned{at.drive}, unsigned{at.cylinder}, unsigned{at.head}, unsigned{at.sector},
                     cp932ToUtf8(diskErrorMessage(at.lastStatus)).c_str());
    }
    if (!disk.lastHostError().empty()) std::fprintf(stderr, "n52fd: %s\n", disk.lastHostError().c_str());
    if (viewer.printFailed) {
        std::fprintf(stderr, "n52fd: a printout did not reach %s\n", printer->lastError().c_str());
        if (status == 0) status = exitPrintoutFailed;
    }
    return status;
}

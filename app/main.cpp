// n52fd: the viewer on this machine. Parses the host options, opens the
// images, the printer and the console, runs the viewer and gives the
// terminal back before anything is reported on standard error.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_loop.h"
#include "app/viewer.h"
#include "disk/disk_texts.h"
#include "screen/frame.h"
#include "host/command_line/command_line.h"
#include "host/images/drive_image.h"
#include "host/images/drive_notice.h"
#include "host/images/image_disk_bios.h"
#include "host/files/file_size_limit.h"
#include "host/files/image_error.h"
#include "host/formats/image_format_table.h"
#include "host/files/image_heap.h"
#include "host/terminal/key_definition_store.h"
#include "host/model/n5200_layout.h"
#include "host/model/track_runs.h"
#include "host/drive/open_floppy_drive.h"
#include "host/images/open_image.h"
#include "host/text/printable_text.h"
#include "host/printers/printer_devices.h"
#include "host/files/standard_streams.h"
#include "host/text/sjis_utf8.h"
#include "host/terminal/stream_console.h"
#include "host/terminal/terminal_console.h"

#ifndef N52FD_VERSION
#define N52FD_VERSION "0"
#endif

namespace {

constexpr int exitStartFailed = 2;
constexpr int exitPrintoutFailed = 3;

// One line on standard error; control characters in a file name cannot
// split it or reach the terminal.
void report(const std::string& message) { std::fprintf(stderr, "n52fd: %s\n", printableText(message).c_str()); }

int startFailed(const std::string& message) {
    report(message);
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

// The files no printout may go into: every file each drive's image is read
// from, its backup, a floppy drive's device.
std::vector<KeptFile> keptFiles(const std::array<std::string, 4>& images, const ImageDiskBios& disk) {
    std::vector<KeptFile> kept;
    for (unsigned drive = 0; drive < images.size(); ++drive) {
        if (images[drive].empty()) continue;
        const std::string inDrive = "the image in drive " + std::to_string(drive);
        for (const std::string& file : imageFiles(images[drive])) kept.push_back({file, inDrive});
        if (const DriveImage* image = disk.image(drive))
            kept.push_back({image->backupPath(), "the backup of " + inDrive});
    }
    return kept;
}

// Whether the command line names a printer, even the default one.
bool printerNamed(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--printer" || word.rfind("--printer=", 0) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened, so no image or lock takes the number of a
    // closed standard stream.
    if (!openStandardStreams()) return exitStartFailed;
    failWritesPastTheFileSizeLimit();
    prepareImageHeap();
    CommandLine line;
    try {
        line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const CommandLineError& error) {
        report(std::string(error.what()) + "; see n52fd --help");
        return exitStartFailed;
    }
    if (line.help || line.version) {
        if (line.help) std::fputs(usageText().c_str(), stdout);
        else std::printf("n52fd %s\n%s", N52FD_VERSION, imageFormatsText().c_str());
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
        return startFailed(std::string("cannot write the output: ") + std::strerror(errno));
    }

    bool anyImage = false;
    for (const std::string& image : line.images) anyImage = anyImage || !image.empty();
    // Before the screen opens, so that they stay on the shell's screen.
    for (const std::string& warning : line.warnings) report("warning: " + warning);
    if (!anyImage) return startFailed("no disk image given; see n52fd --help");
    if (const std::string twice = sameImageTwice(line.images); !twice.empty()) return startFailed(twice);

    std::unique_ptr<HostPrinter> printer;
    ImageDiskBios disk;
    try {
        // A printer asked for is checked now; the default file only at the
        // first printout, so the viewer starts in a folder it cannot write.
        printer = openPrinter(line.printer,
                              line.printerEncoding == PrintoutEncoding::utf8 ? PrinterEncoding::utf8
                                                                             : PrinterEncoding::sjis,
                              printerNamed(argc, argv));
        OpenOptions options;
        options.writeProtect = line.writeProtect;
        options.keepBackup = line.keepBackup;
        for (unsigned drive = 0; drive < line.images.size(); ++drive) {
            const std::string& path = line.images[drive];
            if (path.empty()) continue;
            if (namesFloppyDrive(path)) {
                disk.insertDrive(drive, openFloppyDrive(path, line.writeProtect));
                continue;
            }
            std::unique_ptr<DriveImage> image = openDriveImage(path, options);
            // A disk of another layout would only die on its first read.
            if (const std::string verdict = n5200LayoutVerdict(image->disk()); !verdict.empty())
                return startFailed(path + ": " + verdict);
            disk.insert(drive, std::move(image));
        }
        // A printer that is an image would append to it; the default file
        // is checked at each printout instead, as it is opened.
        if (const std::string clash = printer->keepOff(keptFiles(line.images, disk));
            !clash.empty() && printerNamed(argc, argv))
            return startFailed(clash);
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
    // After the console, whose own handlers give the terminal back.
    waitForPrintoutsWhenEnded();

    Viewer viewer(*console, disk, *printer, keys);
    applyCommandLine(viewer.state, line.arguments);
    // The title row names what is in drive 0.
    if (const DriveImage* image = disk.image(0)) setTitleNotice(viewer.state, driveNotice(*image));
    else if (!line.images[0].empty()) setTitleNotice(viewer.state, floppyDriveNotice(line.images[0], line.writeProtect));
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
        char where[96];
        std::snprintf(where, sizeof where, "disk error %04X on drive %u at C/H/R %u/%u/%u: ", unsigned{at.lastStatus},
                      unsigned{at.drive}, unsigned{at.cylinder}, unsigned{at.head}, unsigned{at.sector});
        report(where + cp932ToUtf8(diskErrorMessage(at.lastStatus)));
        // The screen only said the track has no address mark.
        if (const DriveImage* image = disk.image(at.drive)) {
            const std::vector<TrackRun> absent = runsNotInImage(image->disk(), n5200::cylinders);
            if (const TrackRun* run = runHolding(absent, at.cylinder, at.head))
                report(image->path() + ": " + notInImageText(*run, n5200::heads));
        }
    }
    if (!disk.lastHostError().empty()) report(disk.lastHostError());
    for (unsigned drive = 0; drive < ImageDiskBios::driveCount; ++drive)
        if (const DriveImage* image = disk.image(drive); image != nullptr && !image->olderBackupNote().empty())
            report(image->olderBackupNote());
    // The printer commands still running finish before the run does.
    const bool printed = printer->finish() && !viewer.printFailed;
    if (!printed) {
        report("a printout did not reach " + printer->lastError());
        if (status == 0) status = exitPrintoutFailed;
    }
    return status;
}

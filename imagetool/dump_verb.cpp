#include "imagetool/dump_verb.h"

#include "screen/viewer_state.h"
#include "disk/disk_request.h"
#include "host/model/disk_model.h"
#include "host/model/track_runs.h"
#include "host/images/drive_image.h"
#include "host/images/image_disk_bios.h"
#include "host/images/open_image.h"
#include "host/text/sjis_utf8.h"
#include "imagetool/sector_read.h"
#include "imagetool/tool_command_line.h"
#include "view/build_views.h"
#include "screen/print_dump.h"
#include "view/sector_views.h"
#include "view/text_filter.h"

#include <cstring>

namespace {

// Where the text column of dump line r starts in a printout: the 16 lines
// of 74 bytes and their line feeds come last, before the form feed.
constexpr std::size_t dumpLineBytes = 75;
constexpr std::size_t textColumnAt = 58;

std::size_t textColumnOf(const std::string& printout, int r) {
    return printout.size() - 1 - static_cast<std::size_t>(16 - r) * dumpLineBytes + textColumnAt;
}

}  // namespace

std::string sectorPrintout(DiskBios& disk, unsigned cylinder, unsigned head, unsigned sector, std::uint16_t codeMode,
                           TextMedium medium) {
    ViewerState state;
    state.drive = 0;
    state.cylinder = static_cast<std::uint16_t>(cylinder);
    state.head = static_cast<std::uint16_t>(head);
    state.sector = static_cast<std::uint16_t>(sector);
    state.codeMode = codeMode;

    SectorViews views;
    state.lastStatus = readSectorViews(disk, cylinder, head, sector, views);
    std::string printout = formatPrintout(state, views);
    if (medium == TextMedium::screen) {
        // The text column as the screen shows it, half-width katakana kept;
        // the page prints those as @.
        for (int r = 0; r < 16; ++r) {
            std::uint8_t text[16];
            std::memcpy(text, views.sjisView.data() + 16 * r, 16);
            filterTextColumn(text, TextMedium::screen);
            std::memcpy(printout.data() + textColumnOf(printout, r), text, 16);
        }
    }
    return printout;
}

int runDump(const ToolCommand& command, std::ostream& out, std::ostream& err) {
    // The image goes into drive 0 as the viewer would have it, read-only.
    OpenOptions options;
    options.writeProtect = true;
    options.keepBackup = false;
    ImageDiskBios disk;
    disk.insert(0, openDriveImage(command.operands[0], options));

    std::string text;
    auto emit = [&](unsigned cylinder, unsigned head, unsigned sector) {
        // Shift-JIS output is the page P prints, byte for byte; UTF-8 text
        // shows what the screen shows, unless --page asks for the page.
        const bool page = command.page || command.encoding == DumpEncoding::sjis;
        const std::string printout = sectorPrintout(disk, cylinder, head, sector, command.codeMode,
                                                    page ? TextMedium::paper : TextMedium::screen);
        if (command.encoding == DumpEncoding::sjis) {
            out << printout;
            return;
        }
        text.clear();
        appendCp932AsUtf8(printout, text);
        out << text;
    };
    const DiskModel& model = disk.image(0)->disk();
    const std::vector<TrackRun> absent = runsNotInImage(model, n5200::cylinders);
    if (command.sector) {
        const SectorAddress& at = *command.sector;
        emit(at.cylinder, at.head, at.sector);
        if (const TrackRun* run = runHolding(absent, at.cylinder, at.head))
            err << "n52fd-image: " << notInImageText(*run, n5200::heads) << "\n";
        return out ? 0 : 2;
    }
    for (unsigned cylinder = 0; cylinder < n5200::cylinders && out; ++cylinder)
        for (unsigned head = 0; head < n5200::heads && out; ++head)
            if (model.track(cylinder, head)->inImage())
                for (unsigned sector = 1; sector <= n5200::sectorsPerTrack && out; ++sector) emit(cylinder, head, sector);
    if (!out) return 2;
    // Pages of nothing the image holds would bury the ones it does.
    for (const TrackRun& run : absent)
        err << "n52fd-image: " << notInImageText(run, n5200::heads) << "; left out of the dump\n";
    return 0;
}

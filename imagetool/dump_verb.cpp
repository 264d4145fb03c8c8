#include "imagetool/dump_verb.h"

#include "screen/viewer_state.h"
#include "disk/disk_request.h"
#include "host/disk_model.h"
#include "host/drive_image.h"
#include "host/image_disk_bios.h"
#include "host/open_image.h"
#include "host/sjis_utf8.h"
#include "imagetool/tool_command_line.h"
#include "view/build_views.h"
#include "screen/print_dump.h"
#include "view/sector_views.h"

std::string sectorPrintout(DiskBios& disk, unsigned cylinder, unsigned head, unsigned sector, std::uint16_t codeMode) {
    ViewerState state;
    state.drive = 0;
    state.cylinder = static_cast<std::uint16_t>(cylinder);
    state.head = static_cast<std::uint16_t>(head);
    state.sector = static_cast<std::uint16_t>(sector);
    state.codeMode = codeMode;

    SectorViews views;
    const std::uint16_t address = static_cast<std::uint16_t>(head << 8 | sector);
    // A 128-byte sector fills only the first half; the rest shows as zero.
    views.sectorBuffer.fill(0);
    state.lastStatus =
        readSector(disk, std::uint16_t{readDataCommand} << 8, views.sectorBuffer.data(), state.cylinder, address);
    if (state.lastStatus == 0xA000 || state.lastStatus == 0xB000) {
        resetDrives(disk);
        readSector(disk, std::uint16_t{readDiagnosticCommand} << 8, views.sectorBuffer.data(), state.cylinder, address);
    }
    buildViews(views);
    return formatPrintout(state, views);
}

int runDump(const ToolCommand& command, std::ostream& out) {
    // The image goes into drive 0 as the viewer would have it, read-only.
    OpenOptions options;
    options.writeProtect = true;
    options.keepBackup = false;
    ImageDiskBios disk;
    disk.insert(0, openDriveImage(command.operands[0], options));

    std::string text;
    auto emit = [&](unsigned cylinder, unsigned head, unsigned sector) {
        const std::string printout = sectorPrintout(disk, cylinder, head, sector, command.codeMode);
        if (command.encoding == DumpEncoding::sjis) {
            out << printout;
            return;
        }
        text.clear();
        appendCp932AsUtf8(printout, text);
        out << text;
    };
    if (command.sector) {
        emit(command.sector->cylinder, command.sector->head, command.sector->sector);
    } else {
        for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder)
            for (unsigned head = 0; head < n5200::heads; ++head)
                for (unsigned sector = 1; sector <= n5200::sectorsPerTrack; ++sector) emit(cylinder, head, sector);
    }
    return out ? 0 : 2;
}

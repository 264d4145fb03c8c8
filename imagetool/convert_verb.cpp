#include "imagetool/convert_verb.h"

#include "host/formats/capture_quirks.h"
#include "host/files/image_error.h"
#include "host/formats/imd_image.h"
#include "host/text/printed_text.h"
#include "host/text/printable_text.h"
#include "imagetool/diff_verb.h"
#include "imagetool/flux_report.h"
#include "imagetool/sector_faults.h"
#include "imagetool/tool_command_line.h"

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <system_error>

namespace {

std::string fileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool holdsAnySector(const DiskModel& disk) {
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head)
            if (!disk.track(cylinder, head)->sectors.empty()) return true;
    return false;
}

const ImageFormatEntry& targetFormat(const ToolCommand& command) {
    // The result is dereferenced at once, so a format given on the command line must be a name
    // formatNamed knows by the time it gets here.
    if (!command.format.empty()) return *formatNamed(command.format);
    return writableFormatForName(command.operands[1], ", or give --format");
}


}  // namespace

std::vector<std::string> conversionLosses(const ImageFormat& image, const ImageFormatEntry& target) {
    std::vector<std::string> losses;
    if (image.fileWriteProtected() && !target.holds.writeProtectFlag) losses.push_back("the write-protect flag");
    if (target.losses != nullptr) target.losses(image.disk(), losses);
    return losses;
}

void checkReadsBack(const std::string& path, std::span<const std::uint8_t> bytes, const DiskModel& written,
                    bool wholeDisk) {
    LoadedImage back;
    try {
        back = readImage(path, bytes);
    } catch (const ImageError& error) {
        throw ToolError(std::string("the converted image does not read back (") + error.what() + "); nothing written");
    }
    // After accepted losses the disks are bound to differ, so being readable is all that can be
    // asked.
    if (!wholeDisk) return;
    const std::vector<SectorDifference> differences = diskDifferences(written, back.format->disk());
    if (differences.empty()) return;
    const SectorDifference& first = differences.front();
    throw ToolError(printableText(path) + ": the converted image reads back as another disk (" +
                    trackName(first.cylinder, first.head) + printed(" sector %u: ", first.record) + first.what +
                    "); nothing written");
}

int runConvert(const ToolCommand& command, std::ostream& out, FileSystem& fileSystem) {
    LoadedImage source = loadImage(command.operands[0]);
    const std::string& path = command.operands[1];
    const ImageFormatEntry& target = targetFormat(command);
    // A capture that gave no sector at all would convert to an empty disk.
    if (source.format->decodedFromFlux() && !holdsAnySector(source.format->disk())) {
        const std::string marks = fluxMarksVerdict(*source.format);
        throw ToolError(printableText(source.path) + ": " + (marks.empty() ? "no sector decoded from the flux" : marks) +
                        "; nothing written");
    }
    const std::string fluxNotes = fluxConversionNotes(*source.format);

    const std::vector<std::string> losses = conversionLosses(*source.format, target);
    if (!losses.empty() && !command.lossy) {
        std::string message = "converting " + printableText(source.path) + " to " + std::string(target.name) + " would lose:";
        for (const std::string& loss : losses) message.append("\n  ").append(loss);
        message.append("\nnothing written; give --lossy to convert anyway");
        throw ToolError(message);
    }

    // An IMD keeps the header and comment it came with.
    std::string header;
    if (const std::string_view kept = source.format->headerText(); !kept.empty()) header = kept;
    else header = newImdHeaderLine() + "converted by n52fd-image from " + fileName(source.path) + " (" +
                  std::string(source.entry->name) + ")\r\n";
    // Filler a capture tool wrote in place of a sector is not the disk's
    // data: such a sector goes out without data.
    // The disk is copied only when something in it changes.
    const DiskModel& read = source.format->disk();
    std::optional<DiskModel> changed;
    unsigned unrecovered = 0;
    if (holdsUnrecoveredSectors(read)) changed = withUnrecoveredAsUnavailable(read, &unrecovered);
    const bool relabel = command.fmTrack0 && fmTrackLabelledMfm(changed ? *changed : read);
    if (command.fmTrack0 && !relabel)
        throw ToolError(printableText(source.path) + ": cylinder 0 head 0 is not 26 sectors of 128 bytes labelled MFM; "
                                      "--fm-track0 has nothing to relabel");
    if (relabel) changed = withFmTrackLabelled(changed ? std::move(*changed) : read);
    const DiskModel& disk = changed ? *changed : read;
    const std::vector<std::uint8_t> bytes = encodeImage(target, disk, source.format->fileWriteProtected(), header);
    // What is written must read back: a file this tool cannot open again,
    // or one that shows another disk, never takes the name. The bytes are
    // read back while the file is written and synced, which waits on the
    // disk; then the disks are dropped while the file is named: the many
    // small parts of a decoded flux image take a while to free. Only the
    // bytes are needed after.
    std::promise<void> readBack;
    auto readBackAndDrop = [&path, &bytes, &readBack, wholeDisk = losses.empty(), image = std::move(source.format),
                            copy = std::move(changed)]() mutable {
        try {
            checkReadsBack(path, bytes, copy ? *copy : image->disk(), wholeDisk);
            readBack.set_value();
        } catch (...) {
            readBack.set_exception(std::current_exception());
        }
        copy.reset();
        image.reset();
    };
    std::future<void> readBackDone = readBack.get_future();
    std::future<void> dropped;
    try {
        dropped = std::async(std::launch::async, std::ref(readBackAndDrop));
    } catch (const std::system_error&) {
        // No thread to spare: the bytes are read back first.
        readBackAndDrop();
    }
    writeOutputFile(path, bytes, command.force, fileSystem, [&] { readBackDone.get(); });
    out << printableText(source.path) << " (" << source.entry->name << ") -> " << printableText(path) << " (" << target.name << ")";
    if (!losses.empty()) out << ", " << losses.size() << (losses.size() == 1 ? " loss" : " losses") << " accepted";
    if (unrecovered != 0)
        out << ", " << unrecovered << (unrecovered == 1 ? " sector" : " sectors")
            << " with no data recovered written without data";
    if (relabel) out << ", cylinder 0 head 0 labelled FM";
    out << fluxNotes;
    out << "\n";
    return 0;
}

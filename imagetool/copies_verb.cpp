/*
 * Reports each copy of one sector that the flux decoder kept, so the copies can be held against
 * the data chosen from them. The typed address is parsed, the image loaded and refused if it was
 * not decoded from flux, and the track's decoded sectors are then walked beside the disk model's.
 * The decoded side gives the copies and the model side the ID and the chosen data. The report is
 * built as one string, so an error leaves nothing half printed.
 */
#include "imagetool/copies_verb.h"

#include "host/flux/floppy_crc.h"
#include "host/text/printable_text.h"
#include "host/text/printed_text.h"
#include "imagetool/flux_report.h"
#include "imagetool/image_files.h"
#include "imagetool/tool_command_line.h"

#include <cstdlib>

namespace {

// Past this many differing bytes a copy's list stops with a count.
constexpr std::size_t listedBytes = 32;

// Takes one to three decimal digits and nothing else: a sign, a space or "0x" is refused, and so
// is "0004" for its length. The length limit also keeps strtoul from overflowing.
bool parsePart(const std::string& text, unsigned most, unsigned& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 3) return false;
    value = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return value <= most;
}

// "C/H/R", each a decimal number; R as the ID field has it.
void parseAddress(const std::string& text, unsigned& cylinder, unsigned& head, unsigned& record) {
    // For "1/0/4" first is 1 and second is 3, giving the parts "1", "0" and "4". With no first
    // slash second is npos as well, so one test below covers both. A third slash stays in the last
    // part and fails its digit test.
    const std::size_t first = text.find('/');
    const std::size_t second = first == std::string::npos ? first : text.find('/', first + 1);
    if (second == std::string::npos || !parsePart(text.substr(0, first), 255, cylinder) ||
        !parsePart(text.substr(first + 1, second - first - 1), 1, head) ||
        !parsePart(text.substr(second + 1), 255, record))
        throw ToolError("copies takes the sector as CYLINDER/HEAD/SECTOR, e.g. 1/0/4, not '" + printableText(text) + "'");
}

// A copy marked sameAsSector is measured by the chosen bytes instead of its own data, here for the
// CRC and in differingBytes for the comparison.
std::string copyLine(const SectorCopy& copy, const std::vector<std::uint8_t>& chosen, Recording recording) {
    std::string line = copy.pass == 0 ? "before the first index" : printed("revolution %u", copy.pass);
    line += copy.idCrcGood ? ": ID CRC good" : ": ID CRC bad";
    if (!copy.dataFound) return line + ", no data field\n";
    line += copy.deleted ? ", deleted mark" : "";
    if (copy.dataCrcGood) {
        line += ", data CRC good";
    } else {
        line += ", data CRC bad";
        if (copy.recordedDataCrc)
            line += printed(" (recorded %04X, data gives %04X)", *copy.recordedDataCrc,
                            dataFieldCrc(recording, copy.deleted, copy.sameAsSector ? chosen : copy.data));
    }
    if (copy.clockBreaks != 0)
        line += printed(", clock rule broken at %u %s", copy.clockBreaks, copy.clockBreaks == 1 ? "cell" : "cells");
    return line + "\n";
}

// Counts every differing byte but lists only the first 32: with 40 differing, 32 lines are
// followed by "and 8 more bytes".
std::string differingBytes(const SectorCopy& copy, const std::vector<std::uint8_t>& chosen) {
    if (copy.sameAsSector) return "    the same as the chosen data\n";
    std::string text;
    std::size_t differing = 0;
    for (std::size_t at = 0; at < copy.data.size(); ++at) {
        if (at < chosen.size() && copy.data[at] == chosen[at]) continue;
        if (++differing > listedBytes) continue;
        text += at < chosen.size() ? printed("    +%03zX  %02X, chosen %02X\n", at, copy.data[at], chosen[at])
                                   : printed("    +%03zX  %02X, chosen none\n", at, copy.data[at]);
    }
    if (differing > listedBytes) text += printed("    and %zu more bytes\n", differing - listedBytes);
    // The heading goes in front last because the count is known only after the loop. Without
    // chosen data there is no heading, and each byte reads "chosen none".
    if (copy.dataFound && !chosen.empty()) {
        text.insert(0, differing == 0 ? "    the same as the chosen data\n"
                                      : printed("    %zu %s from the chosen data:\n", differing,
                                                differing == 1 ? "byte differs" : "bytes differ"));
    }
    return text;
}

}  // namespace

std::string copiesText(const ImageFormat& image, unsigned cylinder, unsigned head, unsigned record) {
    const DecodedTrack* track = image.decodedTrack(cylinder, head);
    const std::string where = printed("cylinder %u head %u sector %u", cylinder, head, record);
    if (track == nullptr) throw ToolError(printed("the image holds no flux for cylinder %u head %u", cylinder, head));
    std::string text;
    bool found = false;
    const std::vector<SectorRecord>& sectors = image.disk().track(cylinder, head)->sectors;
    // The two lists are paired by index: entry n of the decoded track and entry n of the model
    // track are taken as the same sector.
    for (std::size_t at = 0; at < track->sectors.size() && at < sectors.size(); ++at) {
        const DecodedSector& sector = track->sectors[at];
        const SectorRecord& id = sectors[at];
        // Only R is matched, and the loop goes on after a hit, so a track with the same R twice
        // reports both. The full ID in the heading tells them apart.
        if (id.record != record) continue;
        found = true;
        text += printed("%s (ID C%u H%u R%u N%u, %s): %s; %zu %s, %u good\n", where.c_str(), id.cylinder, id.head,
                        id.record, id.sizeCode, id.recording == Recording::Fm ? "FM" : "MFM",
                        verdictText(sector.merged, id).c_str(), sector.copies.size(),
                        sector.copies.size() == 1 ? "copy" : "copies", sector.merged.goodCopies);
        for (const SectorCopy& copy : sector.copies) {
            text += copyLine(copy, id.data, id.recording);
            text += differingBytes(copy, id.data);
        }
    }
    if (!found) throw ToolError(where + " was never found in the flux");
    return text;
}

int runCopies(const ToolCommand& command, std::ostream& out) {
    unsigned cylinder = 0, head = 0, record = 0;
    // Parsed before the image is loaded, so a mistyped address fails without reading the file.
    parseAddress(command.operands[1], cylinder, head, record);
    const LoadedImage image = loadImage(command.operands[0]);
    if (!image.format->decodedFromFlux())
        throw ToolError(printableText(command.operands[0]) + ": a " + std::string(image.format->name()) +
                        " image keeps one copy of each sector; copies reads flux images (SCP, KryoFlux, HFE)");
    out << copiesText(*image.format, cylinder, head, record);
    return 0;
}

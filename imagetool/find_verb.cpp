/*
 * Searches the sectors of a disk image for a byte string and prints a line for each offset where
 * it starts. runFind first settles four strings, one per code mode: textInFourCodes converts a
 * text, while --hex bytes serve for all four. It then reads the sectors in order and matchesIn
 * compares each string with the view of its own code. An empty string means that the code cannot
 * hold the text and is passed over. Each sector is searched by itself, so a text running on into
 * the next one is not found.
 */
#include "imagetool/find_verb.h"

#include "disk/disk_request.h"
#include "host/text/printable_text.h"
#include "host/model/disk_model.h"
#include "host/images/image_disk_bios.h"
#include "host/images/open_image.h"
#include "host/text/printed_text.h"
#include "host/text/sjis_utf8.h"
#include "imagetool/sector_read.h"
#include "imagetool/tool_command_line.h"
#include "view/build_views.h"
#include "view/code_tables.h"

#include <algorithm>

namespace {

// Indexed by code mode, the number that also picks the bit in SectorMatch::codes, so the order
// must stay that of the modes.
constexpr std::string_view codeLabels[4] = {"EBCDIC", "N52JIS", "SJIS", "JIS"};

// The gap between the two ranges holds the half-width katakana, 0xA1 to 0xDF, which are single
// bytes.
bool isSjisLeadByte(std::uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// A Shift-JIS pair's JIS X 0208 row and cell.
std::uint16_t sjisToJis(std::uint8_t lead, std::uint8_t trail) {
    // A lead byte covers two rows, and this gives the even one. 0x88 0x9F gives row 0x30 and cell
    // 0x21; 0x81 0x40 gives 0x22, lowered to row 0x21 below, and cell 0x21.
    unsigned row = 2u * (lead - (lead <= 0x9F ? 0x70u : 0xB0u));
    unsigned cell = trail;
    if (trail < 0x9F) {
        --row;
        // Shift-JIS skips 0x7F as a trail byte, so the offset grows by one after it: 0x7E becomes
        // cell 0x5F and 0x80 becomes 0x60.
        cell -= trail >= 0x80 ? 0x20 : 0x1F;
    } else {
        cell -= 0x7E;
    }
    return static_cast<std::uint16_t>(row << 8 | (cell & 0xFF));
}

// The N5200 first byte of a kanji in JIS row `row`; the N5200 codes
// rows 0x21 to 0x7E.
std::uint8_t n52LeadOfRow(unsigned row) {
    // The steps keep the result off 0x7D, 0x7F and the single-byte katakana: rows 0x21-0x3D give
    // 0x60-0x7C, 0x3E gives 0x7E, 0x3F-0x5E give 0x80-0x9F and 0x5F-0x7E give 0xE0-0xFF.
    if (row <= 0x3D) return static_cast<std::uint8_t>(row + 0x3F);
    if (row == 0x3E) return 0x7E;
    if (row <= 0x5E) return static_cast<std::uint8_t>(row + 0x41);
    return static_cast<std::uint8_t>(row + 0x81);
}

}  // namespace

std::array<std::vector<std::uint8_t>, 4> textInFourCodes(std::string_view utf8) {
    // Every sector holds the empty text at every offset: nothing to look for.
    if (utf8.empty()) throw ToolError("find takes a TEXT of one character or more, not an empty one");
    const std::string sjis = utf8ToCp932(utf8);
    // Converting back and comparing catches a character that was dropped or replaced on the way,
    // which would otherwise make the search look for a different text.
    if (sjis.empty() || cp932ToUtf8(sjis) != utf8)
        throw ToolError("'" + printableText(utf8) + "' has characters the screen cannot show; give --hex for bytes");
    std::array<std::vector<std::uint8_t>, 4> codes;
    std::vector<std::uint8_t>& ebcdic = codes[codeEbcdic];
    std::vector<std::uint8_t>& n52 = codes[codeN52Jis];
    std::vector<std::uint8_t>& jis = codes[codeJis];
    codes[codeShiftJis].assign(sjis.begin(), sjis.end());
    bool jisHoldsIt = true;
    for (std::size_t at = 0; at < sjis.size(); ++at) {
        const auto byte = static_cast<std::uint8_t>(sjis[at]);
        // The trail byte is consumed here by ++at. A lead byte at the very end has no partner and
        // is taken as a single byte.
        if (isSjisLeadByte(byte) && at + 1 < sjis.size()) {
            const std::uint16_t code = sjisToJis(byte, static_cast<std::uint8_t>(sjis[++at]));
            const unsigned row = code >> 8;
            const std::uint8_t cell = static_cast<std::uint8_t>(code);
            // Only sets the flag; what is pushed for such a pair is thrown away after the loop.
            if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) jisHoldsIt = false;
            n52.push_back(n52LeadOfRow(row));
            n52.push_back(cell);
            jis.push_back(static_cast<std::uint8_t>(row));
            jis.push_back(cell);
        } else {
            n52.push_back(byte);
            jis.push_back(byte);
        }
    }
    // Pairs of the IBM and NEC extensions beyond row 0x7E are Shift-JIS alone.
    if (!jisHoldsIt) {
        // Must come before the EBCDIC loop, which reads n52: clearing it leaves the EBCDIC string
        // empty as well.
        n52.clear();
        jis.clear();
    }
    for (std::uint8_t byte : n52) ebcdic.push_back(jis8ToEbcdik[byte]);
    return codes;
}

std::vector<SectorMatch> matchesIn(const SectorViews& views, std::size_t length,
                                   const std::array<std::vector<std::uint8_t>, 4>& wanted) {
    std::vector<SectorMatch> found;
    for (std::size_t offset = 0; offset < length; ++offset) {
        unsigned codes = 0;
        for (int mode = 0; mode < 4; ++mode) {
            const std::vector<std::uint8_t>& bytes = wanted[static_cast<std::size_t>(mode)];
            // An empty string would match at every offset. The second test keeps the match inside
            // the sector: 3 bytes in a length of 256 can start at 253 at the latest. length must
            // not exceed the size of the views.
            if (bytes.empty() || offset + bytes.size() > length) continue;
            const SectorBytes& view = hexColumnBuffer(views, mode);
            if (std::equal(bytes.begin(), bytes.end(), view.begin() + static_cast<std::ptrdiff_t>(offset)))
                codes |= 1u << mode;
        }
        if (codes != 0) found.push_back({offset, codes});
    }
    return found;
}

int runFind(const ToolCommand& command, std::ostream& out) {
    const bool byText = command.operands.size() == 2;
    // True both when TEXT and --hex are given and when neither is.
    if (byText == command.hex.has_value()) throw ToolError("find takes TEXT or --hex=BYTES, one of them");
    std::array<std::vector<std::uint8_t>, 4> wanted;
    if (byText) wanted = textInFourCodes(command.operands[1]);
    else wanted.fill(*command.hex);

    // The image in drive 0 as the viewer would have it, read-only.
    OpenOptions options;
    options.writeProtect = true;
    options.keepBackup = false;
    ImageDiskBios disk;
    disk.insert(0, openDriveImage(command.operands[0], options));

    bool any = false;
    SectorViews views;
    for (unsigned cylinder = 0; cylinder < n5200::cylinders; ++cylinder) {
        for (unsigned head = 0; head < n5200::heads; ++head) {
            for (unsigned sector = 1; sector <= n5200::sectorsPerTrack; ++sector) {
                const BiosStatus status = readSectorViews(disk, cylinder, head, sector, views);
                // A sector that handed over nothing holds nothing to find.
                if (!isGoodStatus(status) && !isCrcErrorStatus(status)) continue;
                // The length is that of the track's own sectors, so whatever the views hold beyond
                // it is not searched.
                for (const SectorMatch& match : matchesIn(views, n5200::sectorBytes(cylinder, head), wanted)) {
                    std::string line = printed("%u/%u/%u 0x%03zX", cylinder, head, sector, match.offset);
                    for (int mode = 0; mode < 4; ++mode)
                        if ((match.codes & (1u << mode)) != 0) line.append(" ").append(codeLabels[mode]);
                    // Sectors with a CRC error are searched too; the status on the line warns that
                    // the bytes found may be damaged.
                    if (status != 0x0000) line.append(printed(" (status %04X)", status));
                    out << line << '\n';
                    any = true;
                }
            }
        }
    }
    return any ? 0 : 1;
}

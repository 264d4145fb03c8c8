#include "host/images/drive_notice.h"

#include "host/formats/capture_quirks.h"
#include "host/images/drive_image.h"
#include "host/formats/image_format_table.h"

namespace {

// Printable ASCII as it is; every other character, one UTF-8 sequence or a
// stray byte, as one ?.
std::string printableAscii(std::string_view text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte <= 0x7E) {
            shown.push_back(static_cast<char>(byte));
            continue;
        }
        shown.push_back('?');
        if (byte >= 0xC0)
            while (at + 1 < text.size() && (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80) ++at;
    }
    return shown;
}

// The name cut to room columns: its start, ~, and its extension when that
// is short enough to keep.
std::string shortened(const std::string& name, std::size_t room) {
    if (name.size() <= room) return name;
    const std::size_t dot = name.rfind('.');
    const std::size_t extension = dot == std::string::npos || dot == 0 ? 0 : name.size() - dot;
    if (extension != 0 && extension <= 5 && extension + 2 <= room)
        return name.substr(0, room - extension - 1) + "~" + name.substr(dot);
    return name.substr(0, room - 1) + "~";
}

// What follows the name: the format and what the title says of it. Short
// drops "flux" (the capture's format says it) and says read-only as r/o.
std::string noticeTail(const DriveFacts& facts, bool shortForm) {
    std::string tail = " " + printableAscii(facts.format);
    if (facts.flux && !shortForm) tail += " flux";
    if (facts.holdsFiller) tail += " +filler";
    if (facts.writesRefused) tail += shortForm ? " r/o" : " read-only";
    else if (!facts.holdsDeletedMarks) tail += ", no del.marks";
    if (tail.size() + 1 >= driveNoticeColumns) tail.resize(driveNoticeColumns - 2);
    return tail;
}

}  // namespace

std::string driveNotice(const DriveFacts& facts) {
    const std::size_t slash = facts.path.rfind('/');
    const std::string name = printableAscii(slash == std::string_view::npos ? facts.path : facts.path.substr(slash + 1));
    std::string tail = noticeTail(facts, false);
    // A name that the short tail lets stand whole is worth more than the
    // long words: a KryoFlux track file's name cut to "tr~" says nothing.
    if (name.size() + tail.size() > driveNoticeColumns) {
        const std::string shortTail = noticeTail(facts, true);
        if (name.size() + shortTail.size() <= driveNoticeColumns) tail = shortTail;
    }

    std::string notice = shortened(name, driveNoticeColumns - tail.size()) + tail;
    notice.resize(driveNoticeColumns, ' ');
    return notice;
}

std::string driveNotice(const DriveImage& image) {
    const ImageFormatEntry* format = formatNamed(image.formatName());
    DriveFacts facts;
    facts.path = image.path();
    facts.format = image.formatName();
    facts.writesRefused = image.writeProtected() || (format != nullptr && format->readOnly);
    facts.holdsDeletedMarks = format == nullptr || format->holds.deletedMarks;
    facts.flux = image.imageFormat().decodedFromFlux();
    facts.holdsFiller = holdsUnrecoveredSectors(image.disk());
    return driveNotice(facts);
}

std::string floppyDriveNotice(std::string_view path, bool writeProtected) {
    DriveFacts facts;
    facts.path = path;
    facts.format = "floppy drive";
    facts.writesRefused = writeProtected;
    return driveNotice(facts);
}

/*
 * Finds the table entry for a disk image, by content when a file is read and by extension or
 * format name when only a text is given. For reading, the first probeBytes of the file are scored
 * by each format, and the claimants are then tried from the highest score down until one reads the
 * file. The lookups return pointers to the table's own entries, with null or an empty list for no
 * match, while a file that cannot be read ends in an ImageError.
 */
#include "host/formats/image_format_table.h"

#include "host/files/image_error.h"
#include "host/text/word_lists.h"

#include <algorithm>

namespace {

// "D88 or IMD", "D88, IMD or SCP": the formats a file shows by a header.
std::string headerNames() {
    std::vector<std::string_view> names;
    for (const ImageFormatEntry& entry : imageFormats())
        if (!entry.headerless) names.push_back(entry.name);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text.append(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ").append(names[i]);
    return text;
}

}  // namespace

std::vector<const ImageFormatEntry*> claimingFormats(std::span<const std::uint8_t> start, std::uint64_t size) {
    struct Claim {
        int score;
        const ImageFormatEntry* entry;
    };
    std::vector<Claim> claims;
    // A caller may pass more than probeBytes, so the cut gives the same scores however much was
    // loaded; the minimum keeps first() within a shorter span.
    start = start.first(std::min<std::size_t>(start.size(), probeBytes));
    for (const ImageFormatEntry& entry : imageFormats()) {
        const int score = entry.identify(start, size);
        if (score > 0) claims.push_back({score, &entry});
    }
    // Stable, so formats with equal scores keep their table order, which then decides the one
    // tried first.
    std::stable_sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.score > b.score; });
    std::vector<const ImageFormatEntry*> entries;
    for (const Claim& claim : claims) entries.push_back(claim.entry);
    return entries;
}

IdentifiedImage readImageFile(const ImageFile& file) {
    const std::vector<const ImageFormatEntry*> claims = claimingFormats(file.read(0, probeBytes), file.size());
    if (claims.empty())
        throw imageError(file.path(), "unknown image format: no " + headerNames() + " header, and " +
                                          std::to_string(file.size()) +
                                          " bytes is not the size of a raw N5200 image (1,021,696 bytes)");
    // Needs no end condition, as claims is not empty here: the last claimant either returns or
    // rethrows. With several failures the caller sees the error of the lowest-ranked claim; an
    // exception other than ImageError ends the search at once.
    for (std::size_t i = 0;; ++i) {
        try {
            return {claims[i], claims[i]->read(file)};
        } catch (const ImageError&) {
            // Not this format after all, if another one claims the file too.
            if (i + 1 == claims.size()) throw;
        }
    }
}

const ImageFormatEntry* formatForName(std::string_view path) {
    // Cutting at the last slash first keeps a dot in a directory name from counting: "a.b/disk"
    // has no extension, nor has ".d88", while "x/disk.old.IMD" gives ".imd".
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return nullptr;
    const std::string extension = lowered(name.substr(dot));
    for (const ImageFormatEntry& entry : imageFormats())
        if (listed(entry.extensions, extension)) return &entry;
    return nullptr;
}

const ImageFormatEntry* formatNamed(std::string_view name) {
    const std::string wanted = lowered(name);
    for (const ImageFormatEntry& entry : imageFormats())
        if (lowered(entry.name) == wanted) return &entry;
    return nullptr;
}

std::vector<const ImageFormatEntry*> writableFormats() {
    std::vector<const ImageFormatEntry*> entries;
    for (const ImageFormatEntry& entry : imageFormats())
        if (entry.write != nullptr) entries.push_back(&entry);
    return entries;
}

std::string imageFormatsText() {
    std::string text = "image formats:";
    std::string readOnly;
    std::size_t column = text.size();
    for (const ImageFormatEntry& entry : imageFormats()) {
        std::string item = " " + std::string(entry.name) + " (";
        for (char c : entry.extensions) item += c == ' ' ? std::string(", ") : std::string(1, c);
        item += ")";
        // Compares addresses, so imageFormats() must return the same table on each call.
        if (&entry != &imageFormats().back()) item += ",";
        // An item is never split: at column 70 one of 9 characters would reach 79, so it starts a
        // new line and column becomes 10.
        if (column + item.size() > 78) {
            text += "\n ";
            column = 1;
        }
        text += item;
        column += item.size();
        if (entry.readOnly) readOnly += (readOnly.empty() ? "" : ", ") + std::string(entry.name);
    }
    text += "\nonly read (convert them to D88 or IMD to edit): " + readOnly;
    text += "\nfloppy drives: /dev/fd0 to /dev/fd7 on a floppy controller\n";
    return text;
}

#include "host/model/n5200_layout.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool isN5200Sector(const SectorRecord& sector, unsigned cylinder, unsigned head) {
    const Recording recording = n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
    return hasUsualId(sector, cylinder, head) && sector.recording == recording;
}

// A track's layout as its first sector and its count give it.
struct Layout {
    std::size_t sectors = 0;
    std::uint8_t sizeCode = 0;
    Recording recording = Recording::Mfm;
    std::size_t tracks = 0;

    bool sameAs(const Layout& other) const {
        return sectors == other.sectors && sizeCode == other.sizeCode && recording == other.recording;
    }
};

// 1024 as "1,024".
std::string withThousands(std::size_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string layoutText(const Layout& layout) {
    const std::size_t bytes = layout.sizeCode <= 8 ? std::size_t{128} << layout.sizeCode : 0;
    std::string text = std::to_string(layout.sectors) + (layout.sectors == 1 ? " sector of " : " sectors of ");
    text += bytes != 0 ? withThousands(bytes) + " bytes" : "size code " + std::to_string(layout.sizeCode);
    text += layout.recording == Recording::Fm ? ", FM" : ", MFM";
    text += " (" + std::to_string(layout.tracks) + (layout.tracks == 1 ? " track)" : " tracks)");
    return text;
}

}  // namespace

bool hasUsualId(const SectorRecord& sector, unsigned cylinder, unsigned head) {
    return sector.cylinder == cylinder && sector.head == head && sector.record >= 1 &&
           sector.record <= n5200::sectorsPerTrack && sector.sizeCode == n5200::sizeCode(cylinder, head);
}

std::string n5200LayoutVerdict(const DiskModel& disk) {
    std::vector<Layout> layouts;
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder) {
        for (unsigned head = 0; head < disk.heads(); ++head) {
            const std::vector<SectorRecord>& sectors = disk.track(cylinder, head)->sectors;
            for (const SectorRecord& sector : sectors)
                if (isN5200Sector(sector, cylinder, head)) return {};
            if (sectors.empty()) continue;
            Layout layout{sectors.size(), sectors.front().sizeCode, sectors.front().recording, 1};
            auto known = std::find_if(layouts.begin(), layouts.end(),
                                      [&](const Layout& other) { return other.sameAs(layout); });
            if (known != layouts.end()) ++known->tracks;
            else layouts.push_back(layout);
        }
    }
    std::string verdict = "not an N5200 disk: no track has 26 sectors of 256 bytes (MFM)";
    if (layouts.empty()) return verdict + "; no track is formatted";
    std::stable_sort(layouts.begin(), layouts.end(),
                     [](const Layout& a, const Layout& b) { return a.tracks > b.tracks; });
    verdict += "; its tracks hold " + layoutText(layouts.front());
    if (layouts.size() > 1) verdict += " and " + std::to_string(layouts.size() - 1) + (layouts.size() == 2 ? " other layout" : " other layouts");
    return verdict;
}

#include "host/flux/sector_copies.h"

#include "host/flux/floppy_crc.h"

#include <algorithm>

namespace {

bool isGood(const SectorCopy& copy) { return copy.idCrcGood && copy.dataFound && copy.dataCrcGood; }

// The value most of the votes have; a tie goes to the value voted first,
// so the earliest copy decides where two disagree.
template <typename Value>
Value majority(const std::vector<Value>& votes) {
    Value best = votes.front();
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < votes.size(); ++i) {
        const std::size_t count = static_cast<std::size_t>(std::count(votes.begin(), votes.end(), votes[i]));
        if (count > bestCount) {
            best = votes[i];
            bestCount = count;
        }
    }
    return best;
}

// Byte by byte, what most of the copies read; a copy shorter than the
// others has no say past its end.
std::vector<std::uint8_t> majorityData(const std::vector<const SectorCopy*>& copies) {
    std::size_t length = 0;
    for (const SectorCopy* copy : copies) length = std::max(length, copy->data.size());
    std::vector<std::uint8_t> data(length);
    std::vector<std::uint8_t> votes;
    votes.reserve(copies.size());
    for (std::size_t at = 0; at < length; ++at) {
        votes.clear();
        for (const SectorCopy* copy : copies)
            if (at < copy->data.size()) votes.push_back(copy->data[at]);
        data[at] = majority(votes);
    }
    return data;
}

// The CRC most copies saw recorded, high and low byte voted apart, since a
// bad bit spoils one byte and not the other.
std::optional<std::uint16_t> majorityCrc(const std::vector<const SectorCopy*>& copies) {
    std::vector<std::uint8_t> high, low;
    for (const SectorCopy* copy : copies) {
        if (!copy->recordedDataCrc) continue;
        high.push_back(static_cast<std::uint8_t>(*copy->recordedDataCrc >> 8));
        low.push_back(static_cast<std::uint8_t>(*copy->recordedDataCrc & 0xFF));
    }
    if (high.empty()) return std::nullopt;
    return static_cast<std::uint16_t>(majority(high) << 8 | majority(low));
}

}  // namespace

MergedSector mergeSectorCopies(std::span<const SectorCopy> copies, Recording recording) {
    MergedSector merged;
    merged.copies = static_cast<unsigned>(copies.size());
    merged.goodCopies = static_cast<unsigned>(std::count_if(copies.begin(), copies.end(), isGood));
    if (copies.empty()) {
        merged.status = biosResult::noData;
        return merged;
    }

    const auto good = std::find_if(copies.begin(), copies.end(), isGood);
    if (good != copies.end()) {
        merged.deleted = good->deleted;
        merged.status = biosResult::ok;
        merged.data = good->data;
        return merged;
    }

    // Only copies whose ID was read right are known to be this sector's;
    // the data behind a bad ID counts only when nothing better was read.
    std::vector<const SectorCopy*> withData, behindBadId;
    bool idSeen = false;
    for (const SectorCopy& copy : copies) {
        idSeen = idSeen || copy.idCrcGood;
        if (!copy.dataFound) continue;
        (copy.idCrcGood ? withData : behindBadId).push_back(&copy);
    }

    if (!withData.empty()) {
        std::vector<bool> marks;
        for (const SectorCopy* copy : withData) marks.push_back(copy->deleted);
        merged.deleted = majority(marks);
        merged.data = majorityData(withData);
        const std::optional<std::uint16_t> recorded = majorityCrc(withData);
        const bool repaired = withData.size() > 1 && recorded &&
                              dataFieldCrc(recording, merged.deleted, merged.data) == *recorded;
        merged.fromMajority = withData.size() > 1;
        if (repaired) merged.status = biosResult::ok;
        else merged.status = biosResult::dataCrcError;
        return merged;
    }
    if (idSeen) {
        merged.status = biosResult::missingDataMark;
        return merged;
    }
    merged.status = biosResult::idCrcError;
    if (!behindBadId.empty()) {
        std::vector<bool> marks;
        for (const SectorCopy* copy : behindBadId) marks.push_back(copy->deleted);
        merged.deleted = majority(marks);
        merged.data = majorityData(behindBadId);
    }
    return merged;
}

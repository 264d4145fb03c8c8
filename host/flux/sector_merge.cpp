#include "host/flux/sector_merge.h"

#include "host/flux/crc_repair.h"
#include "host/flux/floppy_crc.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

// Bytes in which other revolutions may agree against a reading with a good
// CRC and still be taken to share a misread, when what they agree on
// fails the CRC: a wrong reading that passed its CRC by chance differs
// from the revolutions over most of the field after the place it went wrong.
constexpr std::size_t sharedMisreads = 2;
// A revolution casts doubt on the bits of a reading it differs from in at
// most this many: a repair is made only at one of those, or beside a
// broken clock, so a syndrome that names a bit by chance rarely names one.
constexpr std::size_t mostDoubtedBits = 48;

bool good(const FieldReading& reading) { return reading.crcGood && reading.breaks.count == 0; }

std::uint16_t syndromeOf(std::span<const std::uint8_t> bytes, bool deleted, Recording recording) {
    return floppyCrc(bytes, crcAfterMark(recording, deleted ? floppyMark::deletedData : floppyMark::data));
}

struct Version {
    std::vector<std::uint8_t> bytes;
    bool deleted;
    const FieldReading* source;  // null for a variant the revolutions made
};

// A reading keeps in step near a byte where its clocks keep the rule for
// some bytes either side: one read out of step (a cell slipped puts the
// clock cells where the data should be, alike in every revolution that
// slipped the same way) breaks it in most stretches that long.
constexpr std::size_t stepReach = 3;

bool inStepAt(const FieldReading& reading, std::size_t at) {
    const std::size_t from = at >= stepReach ? at - stepReach : 0;
    for (std::size_t near = from; near <= at + stepReach; ++near)
        if (reading.breaks.inByte(near)) return false;
    return true;
}

// Two revolutions that disagree with each other in more than this share of
// a field's bytes each went wrong somewhere of their own: that they agree
// past those places (both slipped alike) is no evidence against a third.
constexpr std::size_t sameReadingShare = 16;

// The bytes where two revolutions or more that read the field alike agree
// with each other and not with bytes, and what they agree on there; a
// revolution whose clocks break the rule there has no say.
std::vector<std::pair<std::size_t, std::uint8_t>> agreedAgainst(const std::vector<std::uint8_t>& bytes,
                                                                std::span<const FieldReading> revolutions) {
    // The pairs of revolutions that read the field alike but for a few bytes.
    std::vector<const FieldReading*> readings;
    for (const FieldReading& reading : revolutions)
        if (reading.bytes.size() == bytes.size() && reading.bytes != bytes) readings.push_back(&reading);
    const std::size_t count = readings.size();
    std::vector<bool> alike(count * count, false);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j) {
            std::size_t differing = 0;
            for (std::size_t at = 0; at < bytes.size(); ++at) differing += readings[i]->bytes[at] != readings[j]->bytes[at] ? 1 : 0;
            alike[i * count + j] = alike[j * count + i] = differing * sameReadingShare <= bytes.size();
        }

    std::vector<std::pair<std::size_t, std::uint8_t>> against;
    std::vector<std::pair<std::uint8_t, std::size_t>> others;  // value, reading
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        others.clear();
        for (std::size_t k = 0; k < count; ++k)
            if (readings[k]->bytes[at] != bytes[at] && inStepAt(*readings[k], at))
                others.push_back({readings[k]->bytes[at], k});
        if (others.size() < 2) continue;
        std::sort(others.begin(), others.end());
        for (std::size_t first = 0; first < others.size();) {
            std::size_t end = first + 1;
            while (end < others.size() && others[end].first == others[first].first) ++end;
            bool agreed = false;
            for (std::size_t i = first; i < end && !agreed; ++i)
                for (std::size_t j = i + 1; j < end && !agreed; ++j)
                    agreed = alike[others[i].second * count + others[j].second];
            if (agreed) {
                against.push_back({at, others[first].first});
                break;
            }
            first = end;
        }
    }
    return against;
}

// Of versions that disagree, the one more revolutions side with (each
// revolution with the version it matches in most of the bytes they
// dispute), or none on a tie.
std::optional<std::size_t> mostSupported(const std::vector<Version>& versions, std::span<const FieldReading> revolutions) {
    std::vector<std::size_t> disputed;
    const std::size_t length = versions.front().bytes.size();
    for (std::size_t at = 0; at < length; ++at)
        for (const Version& version : versions)
            if (version.bytes[at] != versions.front().bytes[at]) {
                disputed.push_back(at);
                break;
            }
    std::vector<unsigned> support(versions.size(), 0);
    for (const FieldReading& reading : revolutions) {
        if (reading.bytes.size() != length) continue;
        std::size_t best = 0, bestMatches = 0;
        bool tie = false;
        for (std::size_t v = 0; v < versions.size(); ++v) {
            std::size_t matches = 0;
            for (const std::size_t at : disputed) matches += reading.bytes[at] == versions[v].bytes[at] ? 1 : 0;
            if (matches > bestMatches) {
                best = v;
                bestMatches = matches;
                tie = false;
            } else if (matches == bestMatches) {
                tie = true;
            }
        }
        if (!tie && bestMatches > 0) ++support[best];
    }
    const auto most = std::max_element(support.begin(), support.end());
    if (std::count(support.begin(), support.end(), *most) > 1) return std::nullopt;
    return static_cast<std::size_t>(most - support.begin());
}

class Merge {
public:
    Merge(std::span<const FieldReading> revolutions, std::span<const FieldReading> combined, Recording recording)
        : revolutions(revolutions), combined(combined), recording(recording) {
        result.verdict.copies = static_cast<unsigned>(revolutions.size());
        for (const FieldReading& reading : revolutions)
            if (reading.idGood && good(reading)) ++result.verdict.goodCopies;
    }

    MergedReadings run() {
        if (takeGoodReadings()) return result;
        if (repairOneBit()) return result;
        unread();
        return result;
    }

private:
    enum class Judgement { taken, conflict, contradicted };

    // The readings tried against the CRC: the combined ones first, which
    // are the likeliest right, then each revolution's.
    std::vector<const FieldReading*> tried() const {
        std::vector<const FieldReading*> readings;
        for (const FieldReading& reading : combined) readings.push_back(&reading);
        for (const FieldReading& reading : revolutions) readings.push_back(&reading);
        if (readings.size() > mostReadingsTried) readings.resize(mostReadingsTried);
        return readings;
    }

    std::size_t readingsGiving(const Version& version) const {
        std::size_t giving = 0;
        for (const FieldReading* reading : tried())
            giving += good(*reading) && reading->bytes == version.bytes && reading->deleted == version.deleted ? 1 : 0;
        return giving;
    }

    Judgement judge(const std::vector<std::uint8_t>& bytes, bool deleted, std::vector<Version>& versions) const {
        // Only two revolutions that differ from it can agree against it.
        const auto differing = std::count_if(revolutions.begin(), revolutions.end(),
                                             [&](const FieldReading& reading) { return reading.bytes != bytes; });
        if (differing < 2) return Judgement::taken;
        const auto against = agreedAgainst(bytes, revolutions);
        if (against.empty()) return Judgement::taken;
        std::vector<std::uint8_t> variant = bytes;
        for (const auto& [at, value] : against) variant[at] = value;
        if (syndromeOf(variant, deleted, recording) == 0) {
            const bool known = std::any_of(versions.begin(), versions.end(), [&](const Version& version) {
                return version.bytes == variant && version.deleted == deleted;
            });
            if (!known) versions.push_back({std::move(variant), deleted, nullptr});
            return Judgement::conflict;
        }
        return against.size() <= sharedMisreads ? Judgement::taken : Judgement::contradicted;
    }

    void take(const Version& version, SectorDecision decision) {
        result.verdict.status = biosResult::ok;
        result.verdict.deleted = version.deleted;
        result.verdict.decision = decision;
        result.data.assign(version.bytes.begin(), version.bytes.end() - 2);
    }

    SectorDecision decisionFor(const Version& version) const {
        bool behindBadId = false;
        for (const FieldReading& reading : revolutions) {
            if (!good(reading) || reading.bytes != version.bytes) continue;
            if (reading.idGood) return SectorDecision::copyReadRight;
            behindBadId = true;
        }
        if (behindBadId) return SectorDecision::behindBadId;
        for (const FieldReading& reading : combined)
            if (good(reading) && reading.bytes == version.bytes && reading.source == FieldReading::Source::combined)
                return SectorDecision::combined;
        return SectorDecision::majority;
    }

    bool takeGoodReadings() {
        std::vector<Version> versions;
        for (const FieldReading* reading : tried()) {
            if (!good(*reading)) continue;
            const bool known = std::any_of(versions.begin(), versions.end(), [&](const Version& version) {
                return version.bytes == reading->bytes && version.deleted == reading->deleted;
            });
            if (!known) versions.push_back({reading->bytes, reading->deleted, reading});
        }
        if (versions.empty()) return false;
        if (versions.size() > 1) result.verdict.goodCopiesDisagree = true;
        // A version two good readings give (two revolutions, or a
        // revolution and the revolutions read together) stands; one only a
        // single reading gives is judged against the revolutions, and a
        // variant they make that passes the CRC is one more version.
        for (std::size_t v = 0; v < versions.size() && v < mostReadingsTried; ++v) {
            const Version version = versions[v];
            if (!version.source || readingsGiving(version) >= 2) continue;
            const Judgement judgement = judge(version.bytes, version.deleted, versions);
            if (judgement == Judgement::conflict) result.verdict.goodCopiesDisagree = true;
            if (judgement == Judgement::contradicted) {
                result.verdict.contradicted = true;
                rejected.push_back(version.bytes);
                versions.erase(versions.begin() + static_cast<std::ptrdiff_t>(v));
                --v;
            }
        }
        if (versions.empty()) return false;
        if (versions.size() == 1) {
            take(versions.front(), decisionFor(versions.front()));
            return true;
        }
        const std::optional<std::size_t> chosen = mostSupported(versions, revolutions);
        if (!chosen) {
            // Nothing tells which is right: none is shown good.
            result.verdict.status = biosResult::dataCrcError;
            result.verdict.deleted = versions.front().deleted;
            result.data.assign(versions.front().bytes.begin(), versions.front().bytes.end() - 2);
            return true;
        }
        take(versions[*chosen], decisionFor(versions[*chosen]));
        return true;
    }

    // Whether the clock rule breaks beside the bit, or a revolution that
    // read the field all but alike reads the bit otherwise: a revolution
    // that differs from the reading in more bits than a few casts doubt
    // everywhere, and so nowhere.
    bool doubted(const FieldReading& reading, std::size_t bit) const {
        for (const std::size_t broken : reading.breaks.bits)
            if (broken + 1 >= bit && broken <= bit + 1) return true;
        const std::size_t byte = bit / 8;
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        return std::any_of(revolutions.begin(), revolutions.end(), [&](const FieldReading& other) {
            if (other.bytes.size() != reading.bytes.size() || ((other.bytes[byte] ^ reading.bytes[byte]) & mask) == 0)
                return false;
            std::size_t differing = 0;
            for (std::size_t at = 0; at < reading.bytes.size() && differing <= mostDoubtedBits; ++at)
                differing += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(other.bytes[at] ^ reading.bytes[at])));
            return differing <= mostDoubtedBits;
        });
    }

    bool repairOneBit() {
        std::vector<const FieldReading*> candidates = tried();
        std::stable_sort(candidates.begin() + static_cast<std::ptrdiff_t>(std::min(combined.size(), candidates.size())),
                         candidates.end(), [](const FieldReading* a, const FieldReading* b) {
                             return a->breaks.count < b->breaks.count;
                         });
        std::size_t repairs = 0;
        for (const FieldReading* reading : candidates) {
            if (repairs == mostRepairsTried) break;
            if (reading->bytes.size() < 3 || reading->crcGood) continue;
            if (std::find(rejected.begin(), rejected.end(), reading->bytes) != rejected.end()) continue;
            // Breaks past those counted leave the field too doubtful to mend.
            if (reading->breaks.count > reading->breaks.bits.size()) continue;
            const std::optional<std::size_t> bit =
                singleBitInError(syndromeOf(reading->bytes, reading->deleted, recording), reading->bytes.size() * 8);
            if (!bit) continue;
            ++repairs;
            if (!doubted(*reading, *bit)) continue;
            // Every clock the field breaks is one next to the bit.
            const bool rest = std::all_of(reading->breaks.bits.begin(), reading->breaks.bits.end(),
                                          [&](std::size_t broken) { return broken + 1 >= *bit && broken <= *bit + 1; });
            if (!rest) continue;
            Version repaired{reading->bytes, reading->deleted, reading};
            repaired.bytes[*bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (*bit % 8));
            std::vector<Version> variants;
            if (judge(repaired.bytes, repaired.deleted, variants) != Judgement::taken) continue;
            take(repaired, SectorDecision::repaired);
            result.verdict.repaired = RepairedBit{*bit / 8, 7 - static_cast<unsigned>(*bit % 8)};
            return true;
        }
        return false;
    }

    void unread() {
        result.verdict.status = biosResult::dataCrcError;
        result.verdict.decision = SectorDecision::unread;
        // The best reading: the revolutions combined, else byte by byte
        // what most of three or more read, else the first revolution's.
        for (const FieldReading& reading : combined)
            if (reading.bytes.size() >= 2 && reading.source == FieldReading::Source::combined) return keep(reading.bytes, reading.deleted);
        std::vector<const FieldReading*> withData;
        for (const FieldReading& reading : revolutions)
            if (reading.bytes.size() >= 2 && (withData.empty() || reading.bytes.size() == withData.front()->bytes.size()))
                withData.push_back(&reading);
        if (withData.empty()) return;
        if (withData.size() < 3) return keep(withData.front()->bytes, withData.front()->deleted);
        std::vector<std::uint8_t> voted(withData.front()->bytes.size());
        std::size_t deleted = 0;
        for (const FieldReading* reading : withData) deleted += reading->deleted ? 1 : 0;
        for (std::size_t at = 0; at < voted.size(); ++at) {
            std::array<unsigned, 256> votes{};
            unsigned best = 0;
            for (const FieldReading* reading : withData)
                if (++votes[reading->bytes[at]] > best) {
                    best = votes[reading->bytes[at]];
                    voted[at] = reading->bytes[at];
                }
        }
        keep(voted, 2 * deleted > withData.size());
    }

    void keep(const std::vector<std::uint8_t>& bytes, bool deleted) {
        result.verdict.deleted = deleted;
        result.data.assign(bytes.begin(), bytes.end() - 2);
    }

    std::span<const FieldReading> revolutions;
    std::span<const FieldReading> combined;
    Recording recording;
    std::vector<std::vector<std::uint8_t>> rejected;
    MergedReadings result;
};

}  // namespace

MergedReadings mergeReadings(std::span<const FieldReading> revolutions, std::span<const FieldReading> combined,
                             Recording recording) {
    return Merge(revolutions, combined, recording).run();
}

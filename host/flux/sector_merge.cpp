#include "host/flux/sector_merge.h"

#include "host/flux/cell_stream.h"
#include "host/flux/crc_repair.h"
#include "host/flux/field_finder.h"
#include "host/flux/floppy_crc.h"

#include <algorithm>
#include <array>

namespace {

// Bytes in which other revolutions may agree against a reading with a good
// CRC and still be taken to share a misread, when what they agree on
// fails the CRC: a wrong reading that passed its CRC by chance differs
// from the revolutions over most of the field after the place it went wrong.
constexpr std::size_t sharedMisreads = 2;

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

// The cells a controller writes for bytes behind a mark of that kind.
CellStream cellsOf(const std::vector<std::uint8_t>& bytes, bool deleted, Recording recording) {
    CellStream cells;
    bool before = ((deleted ? floppyMark::deletedData : floppyMark::data) & 1) != 0;
    for (const std::uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) {
            const bool data = (byte >> bit & 1) != 0;
            cells.push(recording == Recording::Fm || (!before && !data));
            cells.push(data);
            before = data;
        }
    return cells;
}

// Whether value is what the cells of bytes give at byte at read a few
// cells early or late: a revolution out of step by as much as a cell
// slipped or a bit lost reads so.
bool outOfStep(const CellStream& cells, std::size_t at, std::uint8_t value) {
    constexpr int mostOut = 4;
    for (int out = -mostOut; out <= mostOut; ++out) {
        if (out == 0 || (out < 0 && at * cellsPerByte < static_cast<std::size_t>(-out))) continue;
        if (cells.byteAt(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at * cellsPerByte) + out)) == value)
            return true;
    }
    return false;
}

// The bytes where two revolutions or more agree with each other and not
// with bytes, and what they agree on there; a revolution whose clocks
// break the rule there has no say. Against bytes the revolutions read
// together (which takes each of them back into step after a slip), neither
// has a revolution that reads them a few cells out of step: revolutions
// that slipped alike agree with each other. A single revolution's copy
// has no such claim: it may be the one that slipped.
std::vector<std::pair<std::size_t, std::uint8_t>> agreedAgainst(const std::vector<std::uint8_t>& bytes, bool deleted,
                                                                bool readTogether,
                                                                std::span<const FieldReading> revolutions,
                                                                Recording recording) {
    std::vector<std::pair<std::size_t, std::uint8_t>> against;
    std::vector<std::uint8_t> others;
    std::optional<CellStream> cells;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        others.clear();
        for (const FieldReading& reading : revolutions)
            if (reading.bytes.size() == bytes.size() && reading.bytes[at] != bytes[at] && inStepAt(reading, at))
                others.push_back(reading.bytes[at]);
        if (others.size() < 2) continue;
        if (readTogether) {
            if (!cells) cells = cellsOf(bytes, deleted, recording);
            std::erase_if(others, [&](std::uint8_t value) { return outOfStep(*cells, at, value); });
        }
        std::sort(others.begin(), others.end());
        std::size_t bestRun = 0, run = 0;
        std::uint8_t best = 0;
        for (std::size_t k = 0; k < others.size(); ++k) {
            run = k > 0 && others[k] == others[k - 1] ? run + 1 : 1;
            if (run > bestRun) {
                bestRun = run;
                best = others[k];
            }
        }
        if (bestRun >= 2) against.push_back({at, best});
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

    bool readTogetherGive(const Version& version) const {
        return std::any_of(combined.begin(), combined.end(), [&](const FieldReading& reading) {
            return good(reading) && reading.bytes == version.bytes && reading.deleted == version.deleted;
        });
    }

    std::size_t readingsGiving(const Version& version) const {
        std::size_t giving = 0;
        for (const FieldReading* reading : tried())
            giving += good(*reading) && reading->bytes == version.bytes && reading->deleted == version.deleted ? 1 : 0;
        return giving;
    }

    Judgement judge(const std::vector<std::uint8_t>& bytes, bool deleted, bool readTogether,
                    std::vector<Version>& versions) const {
        // Only two revolutions that differ from it can agree against it.
        const auto differing = std::count_if(revolutions.begin(), revolutions.end(),
                                             [&](const FieldReading& reading) { return reading.bytes != bytes; });
        if (differing < 2) return Judgement::taken;
        const auto against = agreedAgainst(bytes, deleted, readTogether, revolutions, recording);
        if (against.empty()) return Judgement::taken;
        std::vector<std::uint8_t> variant = bytes;
        for (const auto& [at, value] : against) variant[at] = value;
        if (syndromeOf(variant, deleted, recording) == 0) {
            versions.push_back({std::move(variant), deleted, nullptr});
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
            const Judgement judgement = judge(version.bytes, version.deleted, readTogetherGive(version), versions);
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

    bool doubted(const FieldReading& reading, std::size_t bit) const {
        for (const std::size_t broken : reading.breaks.bits)
            if (broken + 1 >= bit && broken <= bit + 1) return true;
        const std::size_t byte = bit / 8;
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        return std::any_of(revolutions.begin(), revolutions.end(), [&](const FieldReading& other) {
            return other.bytes.size() == reading.bytes.size() && ((other.bytes[byte] ^ reading.bytes[byte]) & mask) != 0;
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
            if (judge(repaired.bytes, repaired.deleted, reading->source != FieldReading::Source::revolution, variants) !=
                Judgement::taken)
                continue;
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

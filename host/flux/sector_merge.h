#pragma once

#include "host/model/disk_model.h"
#include "host/flux/clock_rule.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One reading of a sector's data field: a revolution's copy as a clock read
// it, or the revolutions read together.
struct FieldReading {
    enum class Source : std::uint8_t {
        revolution,  // one revolution, one clock
        combined,    // every revolution, transition by transition
        majority     // every revolution, the cells most of them read
    };
    Source source = Source::revolution;
    bool idGood = true;  // a revolution's: the ID before it was read right
    bool deleted = false;
    // The data and the two CRC bytes recorded after it.
    std::vector<std::uint8_t> bytes;
    bool crcGood = false;
    ClockRuleBreaks breaks;
};

// How a sector's data came to be chosen.
enum class SectorDecision : std::uint8_t {
    copyReadRight,  // a revolution read it right, and the others do not say otherwise
    behindBadId,    // as read right behind an ID read wrong, placed by the others
    combined,       // the revolutions' transitions combined read it right
    majority,       // the cells most revolutions read are right
    repaired,       // one bit put right from the CRC
    unread          // nothing read passed
};

struct RepairedBit {
    std::size_t byte = 0;  // from the start of the data; the data's size and on: the CRC
    unsigned bit = 0;      // 7 for the first bit of the byte
};

// What the readings of a sector come to, apart from its data.
struct SectorVerdict {
    std::uint8_t status = biosResult::ok;  // the fault, as SectorRecord::status
    bool deleted = false;
    unsigned copies = 0;       // revolutions that read it
    unsigned goodCopies = 0;   // of those, read right: ID and data CRCs good, clock rule kept
    SectorDecision decision = SectorDecision::unread;
    std::optional<RepairedBit> repaired;
    // Two readings each with a good CRC and the clock rule kept differ.
    bool goodCopiesDisagree = false;
    // A reading passed its CRC, but other revolutions agreeing with each
    // other say otherwise: it was not taken.
    bool contradicted = false;
};

// At most this many readings of a sector are tried against its CRC, and
// a single-bit repair is made of at most one, only at a bit the clock rule
// or the revolutions cast doubt on; bench/README.md says what chance of a
// wrong sector passing this leaves.
inline constexpr std::size_t mostReadingsTried = 16;
inline constexpr std::size_t mostRepairsTried = 1;

struct MergedReadings {
    SectorVerdict verdict;
    std::vector<std::uint8_t> data;  // empty when no reading has any
};

// The sector the readings make (revolutions: each revolution's best
// reading, in order; combined: the readings of them together). A reading
// is good when its CRC is and its cells keep the clock rule. Good readings
// that all agree win, unless other revolutions agreeing with each other
// say otherwise in more than a byte or two (a reading that passed its CRC
// by chance), or a variant they make passes the CRC too; good readings
// that disagree are decided by the revolutions that side with one of them,
// or not at all. Without a good reading, one bit is put right where the
// CRC's syndrome names a single bit that the clock rule or the revolutions
// doubt, and no revolutions say otherwise. Otherwise the sector is a data
// CRC error with the best reading as its data.
MergedReadings mergeReadings(std::span<const FieldReading> revolutions, std::span<const FieldReading> combined,
                             Recording recording);

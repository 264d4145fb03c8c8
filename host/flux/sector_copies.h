#pragma once

#include "host/model/disk_model.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One reading of one sector: from one revolution of a flux capture, or one
// try of a real drive.
struct SectorCopy {
    unsigned pass = 0;          // the revolution or the try it came from
    bool idCrcGood = true;
    bool dataFound = true;      // a data mark followed the ID
    bool dataCrcGood = true;
    bool deleted = false;       // the data mark was the deleted one
    std::vector<std::uint8_t> data;
    // The copy read the very bytes the sector was given: they are held by
    // the sector alone, and data is empty.
    bool sameAsSector = false;
    // The CRC recorded after the data field, where the reader saw it, so a
    // byte-wise majority of bad copies can be tried against it.
    std::optional<std::uint16_t> recordedDataCrc;
    // Clock cells of the data field that break the recording's clock rule,
    // where the reader saw the cells: a copy that breaks it is not read
    // right, whatever its CRC says.
    unsigned clockBreaks = 0;
};

// What the copies of a sector come to.
struct MergedSector {
    std::uint8_t status = biosResult::ok;  // as SectorRecord::status: the fault, the mark apart
    bool deleted = false;
    std::vector<std::uint8_t> data;
    unsigned copies = 0;
    unsigned goodCopies = 0;
    bool fromMajority = false;    // the data is the byte-wise majority of bad copies
};

// A copy with good ID and data CRCs wins, its mark as read. Otherwise the
// byte-wise majority of the copies is tried against the recorded CRC; still
// bad, the sector is a data CRC error whose data is the best candidate.
// recording picks the CRC's start (FM: the mark alone; MFM: three A1 syncs
// and the mark).
MergedSector mergeSectorCopies(std::span<const SectorCopy> copies, Recording recording);

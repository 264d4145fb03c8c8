#include "host/flux/flux_track_decoder.h"

#include "host/flux/cell_length.h"
#include "host/flux/clock_recovery.h"
#include "host/flux/clock_rule.h"
#include "host/flux/combined_reading.h"
#include "host/flux/copy_grouping.h"
#include "host/flux/field_finder.h"
#include "host/flux/floppy_crc.h"
#include "host/flux/revolution_places.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

namespace {

// Cells this close in length are the same: one is tried, not both.
constexpr double sameCell = 0.04;
// The second looks at a track's sectors read at most this many times the
// cells of its flux again: every sector of a worn track takes a few
// times its fields' share, and flux made to hold field upon field cannot
// keep the decoder reading.
constexpr std::size_t secondLookShare = 4;
// Revolutions read together at most: past these, more add little to the
// average and much to the work.
constexpr std::size_t mostCombined = 8;

struct Attempt {
    Recording recording;
    double cellTicks;
};

// The cells a recording is read at in a capture, likeliest first: the
// cell the flux's intervals show, and the N5200's where it differs.
// fit: the best fit of a recording's runs to the flux so far.
std::vector<Attempt> attemptsIn(const FluxTrackCapture& capture, Recording recording, std::optional<CellLength>& fit,
                                std::optional<Recording>& fitRecording) {
    std::vector<Attempt> attempts;
    const CellLength found = cellLengthOf(capture, recording);
    if (found.fit >= recordingFit && (!fit || found.fit > fit->fit + 0.05)) {
        fit = found;
        fitRecording = recording;
    }
    const double n5200 = n5200CellTicks(capture, recording);
    if (found.fit >= recordingFit) attempts.push_back({recording, found.ticks});
    if (found.fit < recordingFit || std::abs(n5200 / found.ticks - 1.0) > sameCell) attempts.push_back({recording, n5200});
    return attempts;
}

// The clock run once round and, for a capture that repeats, on into the
// repeat as far as a field begun before it needs.
void readCells(ClockRecovery& clock, const FluxTrackCapture& capture, Recording recording) {
    clock.readOnceRound();
    if (!capture.repeats) return;
    clock.readTo(clock.stream().repeatStart + idFieldBytes * cellsPerByte);
    clock.readTo(fieldsEnd(clock.stream(), recording));
}

// The cells from a field's anchor (the transition its mark's pattern ends
// in) to its first cell: in MFM the mark byte lies between.
std::size_t fieldOffset(Recording recording) { return recording == Recording::Mfm ? 1 + cellsPerByte : 0; }

std::size_t sizeOf(std::uint8_t sizeCode) { return std::size_t{128} << (sizeCode & 0x07); }

// The field of size bytes and its CRC, read from the cells at field.
FieldReading readingAt(const CellStream& cells, std::size_t field, std::size_t size, bool deleted,
                       Recording recording) {
    FieldReading reading;
    reading.deleted = deleted;
    reading.bytes.resize(size + 2);
    thread_local std::vector<std::uint8_t> clocks;
    clocks.resize(size + 2);
    cells.bytesAndClocksAt(field, reading.bytes, clocks);
    const std::uint8_t mark = deleted ? floppyMark::deletedData : floppyMark::data;
    reading.crcGood = floppyCrc(reading.bytes, crcAfterMark(recording, mark)) == 0;
    reading.breaks = clockRuleBreaks(reading.bytes, clocks, recording, (mark & 1) != 0);
    return reading;
}

bool goodReading(const FieldReading& reading) { return reading.crcGood && reading.breaks.count == 0; }

// The streams of a track's flux, one a clock.
struct Streams {
    std::vector<std::unique_ptr<ClockRecovery>> clocks;
    std::vector<StreamFields> fields;

    void add(const FluxTrackCapture& capture, Recording recording, double cellTicks, ClockResponse response) {
        clocks.push_back(std::make_unique<ClockRecovery>(capture, recording, response, cellTicks));
        readCells(*clocks.back(), capture, recording);
        const CellStream& cells = clocks.back()->stream();
        if (fields.empty()) secondLook = secondLookShare * cells.cellCount;
        FoundFields found = findFields(cells, recording);
        RevolutionPlaces places(cells, capture.repeats, found.ids);
        fields.push_back({&cells, std::move(found), std::move(places)});
    }

    // Cells of flux the track's second looks may still read, over every
    // reading of the track.
    std::size_t secondLook = 0;

    unsigned goodIds() const {
        unsigned good = 0;
        for (const StreamFields& stream : fields)
            for (const FoundId& id : stream.fields.ids) good += id.crcGood ? 1 : 0;
        return good;
    }
};

// What the track's IDs read right show of its sectors, to judge an ID
// read only wrong by.
struct TrackIds {
    std::vector<std::array<std::uint8_t, 4>> good;
    unsigned revolutions = 1;

    // An ID only ever read wrong is one the disk holds, not noise, when the
    // IDs read right confirm it: its cylinder, head and size are theirs,
    // its record number lies among theirs and is none of theirs, and, where
    // the capture has revolutions to tell, it reads so more than once.
    bool confirms(const SectorFields& fields) const {
        const std::array<std::uint8_t, 4>& id = fields.id;
        bool shape = false;
        unsigned lowest = 255, highest = 0;
        for (const auto& other : good) {
            if (other[2] == id[2]) return false;
            shape = shape || (other[0] == id[0] && other[1] == id[1] && other[3] == id[3]);
            lowest = std::min<unsigned>(lowest, other[2]);
            highest = std::max<unsigned>(highest, other[2]);
        }
        if (!shape || id[2] < lowest || id[2] > highest) return false;
        const auto alike = std::count_if(fields.copies.begin(), fields.copies.end(),
                                         [&](const FieldsCopy& copy) { return copy.id != nullptr && copy.id->id == id; });
        return revolutions < 2 || alike >= 2;
    }
};

class TrackReader {
public:
    TrackReader(const FluxTrackCapture& capture, Recording recording, Streams& streams)
        : capture(capture), recording(recording), streams(streams) {
        idToData = idToDataCells();
    }

    // The sector a group of fields makes, or none for fields that are noise.
    bool read(const SectorFields& fields, const TrackIds& ids, SectorRecord& sector, DecodedSector& decoded) {
        std::array<std::uint8_t, 4> id = fields.id;
        if (!fields.idRead) {
            if (const std::optional<std::array<std::uint8_t, 4>> confirmed = idFromReadings(fields)) {
                id = *confirmed;
            } else {
                if (!ids.confirms(fields)) return false;
                decoded.idFromBadReadings = true;
            }
        }
        sector.cylinder = id[0];
        sector.head = id[1];
        sector.record = id[2];
        sector.sizeCode = id[3];
        sector.recording = recording;
        const std::size_t size = sizeOf(id[3]);

        // Each revolution's best reading: a good one, else the steady clock's.
        std::vector<FieldReading> readings;
        std::vector<const FieldsCopy*> readFrom;
        bool clean = fields.idRead;
        for (std::size_t k = 0; k < fields.copies.size();) {
            const unsigned pass = fields.copies[k].pass;
            SectorCopy copy;
            copy.pass = pass;
            copy.idCrcGood = false;
            copy.dataFound = false;
            copy.dataCrcGood = false;
            std::optional<FieldReading> best;
            const FieldsCopy* bestFrom = nullptr;
            for (; k < fields.copies.size() && fields.copies[k].pass == pass; ++k) {
                const FieldsCopy& seen = fields.copies[k];
                copy.idCrcGood = copy.idCrcGood || (seen.id != nullptr && seen.id->crcGood);
                if (seen.data == nullptr) continue;
                FieldReading reading = readingAt(*streams.fields[seen.stream].cells, seen.data->field, size,
                                                 seen.data->kind == FieldKind::deletedData, recording);
                // A good reading, else the one whose clocks break the rule least.
                if (!best || (!goodReading(*best) && (goodReading(reading) || reading.breaks.count < best->breaks.count))) {
                    best = std::move(reading);
                    bestFrom = &seen;
                }
            }
            if (best) {
                best->idGood = copy.idCrcGood;
                copy.dataFound = true;
                copy.dataCrcGood = best->crcGood;
                copy.deleted = best->deleted;
                copy.data.assign(best->bytes.begin(), best->bytes.end() - 2);
                copy.recordedDataCrc = static_cast<std::uint16_t>(best->bytes[size] << 8 | best->bytes[size + 1]);
                copy.clockBreaks = best->breaks.count;
                clean = clean && copy.idCrcGood && goodReading(*best) &&
                        (readings.empty() || (readings.front().bytes == best->bytes && readings.front().deleted == best->deleted));
                readings.push_back(std::move(*best));
                readFrom.push_back(bestFrom);
            } else {
                clean = false;
            }
            decoded.copies.push_back(std::move(copy));
        }

        std::vector<FieldReading> combined;
        if (!clean) combined = readTogether(fields, readFrom, size);
        if (readings.empty() && combined.empty()) {
            decoded.merged.status = fields.idRead || !decoded.idFromBadReadings ? biosResult::missingDataMark
                                                                                 : biosResult::idCrcError;
        } else {
            MergedReadings merged = mergeReadings(readings, combined, recording);
            decoded.merged = merged.verdict;
            sector.data = std::move(merged.data);
        }
        if (decoded.idFromBadReadings) decoded.merged.status = biosResult::idCrcError;
        // The sector holds its bytes once: a copy that read them keeps none of its own.
        for (SectorCopy& copy : decoded.copies)
            if (copy.dataFound && copy.data == sector.data) {
                copy.sameAsSector = true;
                copy.data = {};
            }
        sector.status = decoded.merged.status;
        sector.deleted = decoded.merged.deleted;
        decoded.merged.copies = static_cast<unsigned>(decoded.copies.size());
        decoded.merged.goodCopies = static_cast<unsigned>(std::count_if(
            decoded.copies.begin(), decoded.copies.end(), [](const SectorCopy& copy) {
                return copy.idCrcGood && copy.dataFound && copy.dataCrcGood && copy.clockBreaks == 0;
            }));
        return true;
    }

private:
    // The cells from an ID mark's anchor to its data mark's that most of
    // the pairs show; 0 without any.
    std::size_t idToDataCells() const {
        std::vector<std::size_t> distances;
        for (const StreamFields& stream : streams.fields)
            for (const FoundId& id : stream.fields.ids)
                if (id.crcGood && id.dataMark)
                    distances.push_back(stream.fields.dataMarks[*id.dataMark].anchorCell - id.mark.anchorCell);
        if (distances.empty()) return 0;
        std::nth_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2),
                         distances.end());
        return distances[distances.size() / 2];
    }

    // Each revolution's place to read the data field again from: its data
    // mark, else (in MFM, whose mark byte the reading shows) its ID mark
    // the usual distance before.
    std::vector<FluxAnchor> dataAnchors(const SectorFields& fields) const {
        std::vector<FluxAnchor> anchors;
        for (std::size_t k = 0; k < fields.copies.size();) {
            const unsigned pass = fields.copies[k].pass;
            std::optional<FluxAnchor> anchor;
            for (; k < fields.copies.size() && fields.copies[k].pass == pass; ++k) {
                const FieldsCopy& seen = fields.copies[k];
                if (seen.data != nullptr && (!anchor || anchor->before != 0))
                    anchor = FluxAnchor{seen.data->interval, seen.data->scale, 0};
                else if (!anchor && seen.id != nullptr && recording == Recording::Mfm && idToData != 0)
                    anchor = FluxAnchor{seen.id->mark.interval, seen.id->mark.scale, idToData};
            }
            if (anchor && anchors.size() < mostCombined) anchors.push_back(*anchor);
        }
        return anchors;
    }

    // The revolutions read together: by a steady clock and by a following
    // one over all of them, and cell by cell the majority of the copies.
    std::vector<FieldReading> readTogether(const SectorFields& fields, const std::vector<const FieldsCopy*>& readFrom,
                                           std::size_t size) {
        std::vector<FieldReading> readings;
        const std::vector<FluxAnchor> anchors = dataAnchors(fields);
        const bool anyDataMark = std::any_of(anchors.begin(), anchors.end(), [](const FluxAnchor& a) { return a.before == 0; });
        // The mark most copies read, for a reading whose own mark byte is lost.
        unsigned deletedMarks = 0, marks = 0;
        for (const FieldsCopy* from : readFrom) {
            ++marks;
            deletedMarks += from->data->kind == FieldKind::deletedData ? 1 : 0;
        }
        const bool mostDeleted = 2 * deletedMarks > marks;
        const std::size_t offset = fieldOffset(recording);
        const std::size_t cells = offset + (size + 2) * cellsPerByte + cellsPerByte;
        for (const ClockResponse response : {steadyClock, followingClock}) {
            const std::optional<CellStream> read = together(anchors, cells, response);
            if (!read) break;
            bool deleted = mostDeleted;
            if (recording == Recording::Mfm) {
                const std::uint8_t mark = read->byteAt(1);
                if (mark == floppyMark::data || mark == floppyMark::deletedData) deleted = mark == floppyMark::deletedData;
                else if (!anyDataMark) continue;
            }
            FieldReading reading = readingAt(*read, offset, size, deleted, recording);
            reading.source = FieldReading::Source::combined;
            readings.push_back(std::move(reading));
            // Read right by the steady clock, the field needs no other.
            if (goodReading(readings.back())) break;
        }
        const std::size_t fieldCells = (size + 2) * cellsPerByte;
        if (readFrom.size() >= 3 && spend(fieldCells * readFrom.size())) {
            // Cell by cell, what most revolutions read.
            CellStream voted;
            std::vector<unsigned> ones(fieldCells, 0);
            for (const FieldsCopy* from : readFrom) {
                const CellStream& stream = *streams.fields[from->stream].cells;
                for (std::size_t cell = 0; cell < fieldCells; ++cell) ones[cell] += stream.cellAt(from->data->field + cell) ? 1 : 0;
            }
            for (std::size_t cell = 0; cell < fieldCells; ++cell) voted.push(2 * ones[cell] > readFrom.size());
            FieldReading reading = readingAt(voted, 0, size, mostDeleted, recording);
            reading.source = FieldReading::Source::majority;
            readings.push_back(std::move(reading));
        }
        return readings;
    }

    // The ID of fields whose every ID was read wrong, where the revolutions
    // read together, or its most read bytes, pass the CRC.
    std::optional<std::array<std::uint8_t, 4>> idFromReadings(const SectorFields& fields) {
        std::vector<FluxAnchor> anchors;
        std::vector<const FoundId*> ids;
        unsigned lastPass = ~0u;
        for (const FieldsCopy& seen : fields.copies) {
            if (seen.id == nullptr) continue;
            ids.push_back(seen.id);
            if (seen.pass == lastPass) continue;
            lastPass = seen.pass;
            anchors.push_back({seen.id->mark.interval, seen.id->mark.scale, 0});
        }
        const std::uint16_t afterMark = crcAfterMark(recording, floppyMark::id);
        auto checked = [&](const std::array<std::uint8_t, 6>& field) -> std::optional<std::array<std::uint8_t, 4>> {
            if (floppyCrc(field, afterMark) != 0) return std::nullopt;
            return std::array<std::uint8_t, 4>{field[0], field[1], field[2], field[3]};
        };
        const std::size_t offset = fieldOffset(recording);
        for (const ClockResponse response : {steadyClock, followingClock}) {
            const std::optional<CellStream> read = together(anchors, offset + (idFieldBytes + 1) * cellsPerByte, response);
            if (!read) break;
            if (recording == Recording::Mfm && read->byteAt(1) != floppyMark::id) continue;
            std::array<std::uint8_t, 6> field{};
            read->bytesAt(offset, field);
            if (clockRuleBreaks(*read, offset, idFieldBytes, recording, false).count != 0) continue;
            if (const auto id = checked(field)) return id;
        }
        if (ids.size() >= 3) {
            // Byte by byte, what most readings have.
            std::array<std::uint8_t, 6> field{};
            for (std::size_t byte = 0; byte < field.size(); ++byte) {
                std::array<unsigned, 256> votes{};
                unsigned best = 0;
                for (const FoundId* id : ids) {
                    const std::uint8_t value =
                        byte < 4 ? id->id[byte] : static_cast<std::uint8_t>(id->recordedCrc >> (byte == 4 ? 8 : 0));
                    if (++votes[value] > best) {
                        best = votes[value];
                        field[byte] = value;
                    }
                }
            }
            if (const auto id = checked(field)) return id;
        }
        return std::nullopt;
    }

    // Reads the anchors' fields together, as long as the track's share of
    // second looks lasts.
    std::optional<CellStream> together(std::span<const FluxAnchor> anchors, std::size_t cells, ClockResponse response) {
        if (anchors.empty() || !spend(cells * anchors.size())) return std::nullopt;
        return combineRevolutions(capture, anchors, cells, response, recording);
    }

    bool spend(std::size_t cells) {
        if (cells > streams.secondLook) return false;
        streams.secondLook -= cells;
        return true;
    }

    const FluxTrackCapture& capture;
    Recording recording;
    Streams& streams;
    std::size_t idToData = 0;
};

// Whether every sector the fields make was read right in every
// revolution it was read in, with nothing left over: no second clock is
// needed.
bool readRight(const std::vector<DecodedSector>& sectors, const std::vector<SectorFields>& fields) {
    if (std::any_of(fields.begin(), fields.end(), [](const SectorFields& sector) { return !sector.idRead; })) return false;
    return std::all_of(sectors.begin(), sectors.end(), [](const DecodedSector& sector) {
        return sector.merged.status == biosResult::ok && sector.merged.decision == SectorDecision::copyReadRight &&
               sector.merged.goodCopies == sector.copies.size() && !sector.merged.goodCopiesDisagree;
    });
}

struct Reading {
    DecodedTrack track;
    TrackRecord sectors;
    unsigned goodIds = 0;
};

void decodeStreams(const FluxTrackCapture& capture, Recording recording, Streams& streams, Reading& reading) {
    reading.track.sectors.clear();
    reading.sectors.sectors.clear();
    const std::vector<SectorFields> groups = groupCopies(streams.fields);
    TrackIds ids;
    ids.revolutions = streams.fields.front().places.revolutions();
    for (const SectorFields& fields : groups)
        if (fields.idRead) ids.good.push_back(fields.id);
    TrackReader reader(capture, recording, streams);
    for (const SectorFields& fields : groups) {
        SectorRecord sector;
        DecodedSector decoded;
        if (!reader.read(fields, ids, sector, decoded)) continue;
        reading.sectors.sectors.push_back(std::move(sector));
        reading.track.sectors.push_back(std::move(decoded));
    }
    // Only groups read right prove the track formatted.
    reading.goodIds = static_cast<unsigned>(ids.good.size());
}

Reading readIn(const FluxTrackCapture& capture, const Attempt& attempt) {
    Reading reading;
    Streams streams;
    streams.add(capture, attempt.recording, attempt.cellTicks, steadyClock);
    const RevolutionPlaces& places = streams.fields.front().places;
    reading.track.recording = attempt.recording;
    reading.track.revolutions = places.revolutions();
    reading.track.noIndex = places.foundFromIds() || places.unknown();
    reading.track.revolutionsFromIds = places.foundFromIds();
    reading.track.cellNanoseconds = attempt.cellTicks * capture.tickNanoseconds;
    const std::vector<SectorFields> first = groupCopies(streams.fields);
    decodeStreams(capture, attempt.recording, streams, reading);
    // A track read right throughout needs no second look; any other is
    // read again by a clock that follows the flux's wander.
    if (reading.goodIds > 0 && readRight(reading.track.sectors, first)) return reading;
    streams.add(capture, attempt.recording, attempt.cellTicks, followingClock);
    if (streams.goodIds() == 0) return reading;
    decodeStreams(capture, attempt.recording, streams, reading);
    return reading;
}

}  // namespace

DecodedTrack decodeFluxTrack(const FluxTrackCapture& capture, Recording likely, TrackRecord& track) {
    std::optional<CellLength> fit;
    std::optional<Recording> fitRecording;
    DecodedTrack blank;
    bool first = true;
    for (const Recording recording : {likely, likely == Recording::Fm ? Recording::Mfm : Recording::Fm}) {
        for (const Attempt& attempt : attemptsIn(capture, recording, fit, fitRecording)) {
            Reading reading = readIn(capture, attempt);
            if (reading.goodIds > 0) {
                track.sectors = std::move(reading.sectors.sectors);
                return std::move(reading.track);
            }
            if (first) {
                blank.revolutions = reading.track.revolutions;
                blank.noIndex = reading.track.noIndex;
                first = false;
            }
        }
    }
    // Without one ID field read right, nothing shows the track was ever
    // formatted: what looks like marks is noise.
    track.sectors.clear();
    if (fit) {
        blank.cellNanoseconds = fit->ticks * capture.tickNanoseconds;
        blank.fluxFits = fitRecording;
    }
    return blank;
}

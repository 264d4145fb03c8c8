#include "host/flux/flux_track_decoder.h"

#include "host/flux/clock_recovery.h"
#include "host/flux/floppy_crc.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t cellsPerByte = 16;
constexpr std::size_t idFieldBytes = 6;  // C H R N and the CRC
// How far past the ID field its data mark may lie: the gap, the syncs and
// room for a drive that wrote the gap long.
constexpr std::size_t fmDataMarkReach = 40 * cellsPerByte;
constexpr std::size_t mfmDataMarkReach = 64 * cellsPerByte;
// A copy whose ID was misread belongs to the sector found this close to it
// (a share of the revolution) in another revolution.
constexpr double sameSectorAngle = 0.012;

enum class FieldKind { id, data, deletedData };

struct AddressMark {
    std::size_t field;  // the first cell of what follows the mark
    FieldKind kind;
};

// The ID and data marks in the order they pass. An MFM mark is a run of
// syncs, then its byte; one sync alone is taken as noise.
std::vector<AddressMark> addressMarks(const CellStream& cells, Recording recording) {
    std::vector<AddressMark> marks;
    marks.reserve(cells.marks.size());
    if (recording == Recording::Fm) {
        for (const CellStream::Mark& mark : cells.marks) {
            const FieldKind kind = mark.kind == CellStream::MarkKind::fmId     ? FieldKind::id
                                   : mark.kind == CellStream::MarkKind::fmData ? FieldKind::data
                                                                               : FieldKind::deletedData;
            marks.push_back({mark.cell, kind});
        }
        return marks;
    }
    for (std::size_t i = 0; i < cells.marks.size();) {
        std::size_t last = i;
        while (last + 1 < cells.marks.size() && cells.marks[last + 1].cell == cells.marks[last].cell + cellsPerByte)
            ++last;
        const std::size_t syncs = last - i + 1;
        const std::size_t markByte = cells.marks[last].cell;
        i = last + 1;
        if (syncs < 2) continue;
        switch (cells.byteAt(markByte)) {
        case floppyMark::id: marks.push_back({markByte + cellsPerByte, FieldKind::id}); break;
        case floppyMark::data: marks.push_back({markByte + cellsPerByte, FieldKind::data}); break;
        case floppyMark::deletedData: marks.push_back({markByte + cellsPerByte, FieldKind::deletedData}); break;
        default: break;
        }
    }
    return marks;
}

// Where a cell lies: the revolution it was read in and how far round.
struct Place {
    unsigned pass;
    double angle;
};

Place placeOf(const CellStream& cells, std::size_t cell) {
    const std::vector<std::size_t>& index = cells.indexCells;
    if (index.empty()) return {1, static_cast<double>(cell) / static_cast<double>(std::max<std::size_t>(1, cells.cellCount))};
    const auto after = std::upper_bound(index.begin(), index.end(), cell);
    const auto pass = static_cast<unsigned>(after - index.begin());
    const auto revolutionCells = [&](std::size_t k) {
        if (index.size() < 2) return static_cast<double>(std::max<std::size_t>(1, cells.cellCount));
        k = std::min(k, index.size() - 2);
        return static_cast<double>(index[k + 1] - index[k]);
    };
    double angle;
    if (pass == 0) {
        angle = 1.0 - static_cast<double>(index[0] - cell) / revolutionCells(0);
    } else {
        angle = static_cast<double>(cell - index[pass - 1]) / revolutionCells(pass - 1);
    }
    return {pass, angle - std::floor(angle)};
}

double angleApart(double a, double b) {
    const double apart = std::abs(a - b);
    return std::min(apart, 1.0 - apart);
}

struct ReadId {
    std::uint8_t id[4];  // C H R N
    Place place;
    SectorCopy copy;
};

struct Group {
    std::uint8_t id[4];
    unsigned occurrence = 0;  // of the same ID in one revolution
    double angle = 0;
    bool idGood = false;
    std::vector<SectorCopy> copies;
};

struct Reading {
    DecodedTrack track;
    unsigned goodIds = 0;
};

std::vector<ReadId> readFields(const CellStream& cells, Recording recording) {
    const std::vector<AddressMark> marks = addressMarks(cells, recording);
    const std::size_t reach = recording == Recording::Fm ? fmDataMarkReach : mfmDataMarkReach;
    std::vector<ReadId> read;
    std::size_t i = 0;
    while (i < marks.size()) {
        const AddressMark mark = marks[i++];
        if (mark.kind != FieldKind::id) continue;
        // A repeating capture's second time round only finishes what the first began.
        if (mark.field >= cells.repeatStart) break;
        const std::size_t idEnd = mark.field + idFieldBytes * cellsPerByte;
        if (idEnd > cells.cellCount) break;

        ReadId field;
        cells.bytesAt(mark.field, field.id);
        const auto recordedId =
            static_cast<std::uint16_t>(cells.byteAt(mark.field + 4 * cellsPerByte) << 8 | cells.byteAt(mark.field + 5 * cellsPerByte));
        field.place = placeOf(cells, mark.field);
        SectorCopy& copy = field.copy;
        copy.pass = field.place.pass;
        copy.idCrcGood = floppyCrc(field.id, crcAfterMark(recording, floppyMark::id)) == recordedId;

        std::size_t next = i;
        while (next < marks.size() && marks[next].field < idEnd) ++next;
        const bool dataNext = next < marks.size() && marks[next].kind != FieldKind::id && marks[next].field <= idEnd + reach;
        if (!dataNext) {
            // The capture ended before the data field could have come.
            if (idEnd + reach > cells.cellCount) break;
            copy.dataFound = false;
            copy.dataCrcGood = false;
            read.push_back(std::move(field));
            continue;
        }
        const AddressMark data = marks[next];
        const std::size_t size = std::size_t{128} << (field.id[3] & 0x07);
        const std::size_t dataEnd = data.field + (size + 2) * cellsPerByte;
        if (dataEnd > cells.cellCount) break;
        copy.deleted = data.kind == FieldKind::deletedData;
        copy.data.resize(size);
        cells.bytesAt(data.field, copy.data);
        const auto recordedData = static_cast<std::uint16_t>(cells.byteAt(data.field + size * cellsPerByte) << 8 |
                                                             cells.byteAt(data.field + (size + 1) * cellsPerByte));
        copy.recordedDataCrc = recordedData;
        copy.dataCrcGood = dataFieldCrc(recording, copy.deleted, copy.data) == recordedData;
        read.push_back(std::move(field));
        // Whatever looks like a mark inside the data field is data.
        i = next + 1;
        while (i < marks.size() && marks[i].field < dataEnd) ++i;
    }
    return read;
}

// Where the last field begun in a repeating capture's first time round
// could end: its ID, the reach to its data mark and the data field of the
// size it names. The stream must hold the ID fields begun before the repeat.
std::size_t fieldsEnd(const CellStream& cells, Recording recording) {
    const std::size_t reach = recording == Recording::Fm ? fmDataMarkReach : mfmDataMarkReach;
    std::size_t end = 0;
    for (const AddressMark& mark : addressMarks(cells, recording)) {
        if (mark.kind != FieldKind::id || mark.field >= cells.repeatStart) continue;
        const std::size_t size = std::size_t{128} << (cells.byteAt(mark.field + 3 * cellsPerByte) & 0x07);
        end = std::max(end, mark.field + idFieldBytes * cellsPerByte + reach + (size + 2) * cellsPerByte);
    }
    return end;
}

// The clock run over the capture once round and, for a capture that
// repeats, on into the repeat as far as a field begun before it needs.
void readCells(ClockRecovery& clock, const FluxTrackCapture& capture, Recording recording) {
    clock.readOnceRound();
    if (!capture.repeats) return;
    clock.readTo(clock.stream().repeatStart + idFieldBytes * cellsPerByte);
    clock.readTo(fieldsEnd(clock.stream(), recording));
}

bool sameId(const std::uint8_t* a, const std::uint8_t* b) { return std::equal(a, a + 4, b); }

bool readRight(const ReadId& field) {
    return field.copy.idCrcGood && field.copy.dataFound && field.copy.dataCrcGood;
}

// The fields the agile clock read right take the place of those the
// steady one misread in the same revolution, or join them where the
// steady one missed the ID altogether; one copy per revolution stays.
void takeBetterReadings(std::vector<ReadId>& fields, std::vector<ReadId> again) {
    for (ReadId& better : again) {
        if (!readRight(better)) continue;
        auto same = std::find_if(fields.begin(), fields.end(), [&](const ReadId& field) {
            return field.place.pass == better.place.pass &&
                   angleApart(field.place.angle, better.place.angle) < sameSectorAngle;
        });
        if (same == fields.end()) {
            fields.push_back(std::move(better));
        } else if (!readRight(*same)) {
            *same = std::move(better);
        }
    }
}

Reading readIn(const FluxTrackCapture& capture, Recording recording) {
    ClockRecovery steady(capture, recording, steadyClock);
    readCells(steady, capture, recording);
    const CellStream& cells = steady.stream();
    std::vector<ReadId> fields = readFields(cells, recording);
    const unsigned revolutions =
        capture.repeats || cells.indexCells.size() < 2 ? 1 : static_cast<unsigned>(cells.indexCells.size() - 1);
    // A track read right throughout needs no second look.
    const bool anyGood = std::any_of(fields.begin(), fields.end(), readRight);
    if (anyGood && !std::all_of(fields.begin(), fields.end(), readRight)) {
        ClockRecovery agile(capture, recording, agileClock);
        readCells(agile, capture, recording);
        takeBetterReadings(fields, readFields(agile.stream(), recording));
    }
    std::stable_sort(fields.begin(), fields.end(), [](const ReadId& a, const ReadId& b) {
        return a.place.pass != b.place.pass ? a.place.pass < b.place.pass : a.place.angle < b.place.angle;
    });

    Reading reading;
    reading.track.recording = recording;
    reading.track.revolutions = revolutions;

    std::vector<Group> groups;
    std::vector<std::pair<unsigned, Group*>> seenInPass;
    for (ReadId& field : fields) {
        if (!field.copy.idCrcGood) continue;
        ++reading.goodIds;
        unsigned occurrence = 0;
        for (const ReadId& earlier : fields) {
            if (&earlier == &field) break;
            if (earlier.copy.idCrcGood && earlier.place.pass == field.place.pass && sameId(earlier.id, field.id))
                ++occurrence;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return g.occurrence == occurrence && sameId(g.id, field.id);
        });
        if (group == groups.end()) {
            Group fresh;
            std::copy_n(field.id, 4, fresh.id);
            fresh.occurrence = occurrence;
            fresh.angle = field.place.angle;
            fresh.idGood = true;
            groups.push_back(std::move(fresh));
            group = groups.end() - 1;
        }
        group->copies.push_back(std::move(field.copy));
    }
    for (ReadId& field : fields) {
        if (field.copy.idCrcGood) continue;
        Group* nearest = nullptr;
        for (Group& group : groups) {
            const double apart = angleApart(group.angle, field.place.angle);
            if (apart < sameSectorAngle && (nearest == nullptr || apart < angleApart(nearest->angle, field.place.angle)))
                nearest = &group;
        }
        if (nearest == nullptr) {
            Group fresh;
            std::copy_n(field.id, 4, fresh.id);
            fresh.angle = field.place.angle;
            groups.push_back(std::move(fresh));
            nearest = &groups.back();
        }
        nearest->copies.push_back(std::move(field.copy));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.angle < b.angle; });

    for (Group& group : groups) {
        std::stable_sort(group.copies.begin(), group.copies.end(),
                         [](const SectorCopy& a, const SectorCopy& b) { return a.pass < b.pass; });
        DecodedSector decoded;
        decoded.merged = mergeSectorCopies(group.copies, recording);
        SectorRecord& sector = decoded.sector;
        sector.cylinder = group.id[0];
        sector.head = group.id[1];
        sector.record = group.id[2];
        sector.sizeCode = group.id[3];
        sector.recording = recording;
        sector.deleted = decoded.merged.deleted;
        sector.status = decoded.merged.status;
        sector.data = decoded.merged.data;
        decoded.copies = std::move(group.copies);
        reading.track.sectors.push_back(std::move(decoded));
    }
    return reading;
}

}  // namespace

DecodedTrack decodeFluxTrack(const FluxTrackCapture& capture, Recording likely) {
    Reading first = readIn(capture, likely);
    if (first.goodIds > 0) return std::move(first.track);
    Reading other = readIn(capture, likely == Recording::Fm ? Recording::Mfm : Recording::Fm);
    if (other.goodIds > 0) return std::move(other.track);
    // Without one ID field read right, nothing shows the track was ever
    // formatted: what looks like marks is noise.
    DecodedTrack blank;
    blank.revolutions = first.track.revolutions;
    return blank;
}

#include "host/flux/field_finder.h"

#include "host/flux/floppy_crc.h"

#include <algorithm>

namespace {

// The ID and data marks in the order they pass. An MFM mark is a run of
// syncs, then its byte; a run whose byte is no mark is not one.
std::vector<FoundMark> addressMarks(const CellStream& cells, Recording recording) {
    std::vector<FoundMark> marks;
    marks.reserve(cells.marks.size());
    if (recording == Recording::Fm) {
        for (const CellStream::Mark& mark : cells.marks) {
            const FieldKind kind = mark.kind == CellStream::MarkKind::fmId     ? FieldKind::id
                                   : mark.kind == CellStream::MarkKind::fmData ? FieldKind::data
                                                                               : FieldKind::deletedData;
            // The pattern ends with the clock of the field's first cell.
            marks.push_back({kind, mark.cell, mark.cell, mark.interval, mark.scale});
        }
        return marks;
    }
    for (std::size_t i = 0; i < cells.marks.size();) {
        std::size_t last = i;
        while (last + 1 < cells.marks.size() && cells.marks[last + 1].cell == cells.marks[last].cell + cellsPerByte)
            ++last;
        const CellStream::Mark& sync = cells.marks[last];
        i = last + 1;
        FieldKind kind;
        switch (cells.byteAt(sync.cell)) {
        case floppyMark::id: kind = FieldKind::id; break;
        case floppyMark::data: kind = FieldKind::data; break;
        case floppyMark::deletedData: kind = FieldKind::deletedData; break;
        default: continue;
        }
        // The last sync ends in a transition, the cell before its mark byte.
        marks.push_back({kind, sync.cell + cellsPerByte, sync.cell - 1, sync.interval, sync.scale});
    }
    return marks;
}

}  // namespace

std::size_t dataMarkReach(Recording recording) { return (recording == Recording::Fm ? 40 : 64) * cellsPerByte; }

FoundFields findFields(const CellStream& cells, Recording recording) {
    const std::vector<FoundMark> marks = addressMarks(cells, recording);
    const std::size_t reach = dataMarkReach(recording);
    FoundFields found;
    found.ids.reserve(marks.size() / 2 + 1);
    found.dataMarks.reserve(marks.size() / 2 + 1);
    // Where each mark went in dataMarks, for the IDs to point at.
    std::vector<std::size_t> dataIndex(marks.size(), 0);
    // Where the data field of the last ID read right ends: what looks like
    // a mark before it is data read wrong.
    std::size_t dataEnd = 0;
    for (std::size_t k = 0; k < marks.size(); ++k) {
        if (marks[k].kind == FieldKind::id) continue;
        dataIndex[k] = found.dataMarks.size();
        found.dataMarks.push_back(marks[k]);
    }
    for (std::size_t k = 0; k < marks.size(); ++k) {
        const FoundMark& mark = marks[k];
        if (mark.kind != FieldKind::id || mark.field < dataEnd) continue;
        // A repeating capture's second time round only finishes what the first began.
        if (mark.field >= cells.repeatStart) continue;
        const std::size_t idEnd = mark.field + idFieldBytes * cellsPerByte;
        if (idEnd > cells.cellCount) continue;

        FoundId id;
        id.mark = mark;
        cells.bytesAt(mark.field, id.id);
        id.recordedCrc = static_cast<std::uint16_t>(cells.byteAt(mark.field + 4 * cellsPerByte) << 8 |
                                                    cells.byteAt(mark.field + 5 * cellsPerByte));
        id.crcGood = floppyCrc(id.id, crcAfterMark(recording, floppyMark::id)) == id.recordedCrc;

        std::size_t next = k + 1;
        while (next < marks.size() && marks[next].field < idEnd) ++next;
        const bool dataNext =
            next < marks.size() && marks[next].kind != FieldKind::id && marks[next].field <= idEnd + reach;
        if (dataNext) {
            // A field the capture ends within was not read whole. Only an
            // ID read right says how long its field is.
            const std::size_t size = std::size_t{128} << (id.id[3] & 0x07);
            if (id.crcGood && marks[next].field + (size + 2) * cellsPerByte > cells.cellCount) continue;
            id.dataMark = dataIndex[next];
            if (id.crcGood) dataEnd = marks[next].field + (size + 2) * cellsPerByte;
        } else if (idEnd + reach > cells.cellCount) {
            // The capture ended before the data field could have come.
            continue;
        }
        found.ids.push_back(id);
    }
    return found;
}

std::size_t fieldsEnd(const CellStream& cells, Recording recording) {
    const std::size_t reach = dataMarkReach(recording);
    std::size_t end = 0;
    for (const FoundMark& mark : addressMarks(cells, recording)) {
        if (mark.kind != FieldKind::id || mark.field >= cells.repeatStart) continue;
        const std::size_t size = std::size_t{128} << (cells.byteAt(mark.field + 3 * cellsPerByte) & 0x07);
        end = std::max(end, mark.field + idFieldBytes * cellsPerByte + reach + (size + 2) * cellsPerByte);
    }
    return end;
}

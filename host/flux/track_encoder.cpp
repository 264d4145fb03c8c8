/*
 * Turns a track's sector records into one revolution of cells, a byte per cell. encodeTrack sends
 * gaps, marks, IDs, data and CRCs in order through a CellWriter, which appends to one vector: its
 * length gives the positions kept for each sector, and its last cell decides the next MFM clock.
 * The byte-counting functions add up the same fields without writing them, and encodeTrack stops
 * by their sum before a sector would overrun the turn, so a change to the layout has to be made in
 * both.
 */
#include "host/flux/track_encoder.h"

#include "host/flux/floppy_crc.h"

#include <array>
#include <utility>

namespace {

using ByteCells = std::array<std::uint8_t, 16>;

// The sixteen cells of each data byte, worked out once: in FM with all its
// clocks; in MFM after a last cell of 0 or 1 (only the first clock depends
// on what came before).
struct CellTables {
    std::array<ByteCells, 256> fm{};
    std::array<std::array<ByteCells, 256>, 2> mfm{};
};

constexpr CellTables cellTables = [] {
    CellTables tables{};
    for (unsigned data = 0; data < 256; ++data) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            const auto value = static_cast<std::uint8_t>((data >> (7 - bit)) & 1);
            tables.fm[data][2 * bit] = 1;
            tables.fm[data][2 * bit + 1] = value;
        }
        for (unsigned lastCell = 0; lastCell < 2; ++lastCell) {
            // A byte's last cell is its last data bit, which is all the next byte's first clock
            // needs. For 0x00 the cells come to 0xAAAA after a 0 and 0x2AAA after a 1.
            std::uint8_t previous = static_cast<std::uint8_t>(lastCell);
            for (unsigned bit = 0; bit < 8; ++bit) {
                const auto value = static_cast<std::uint8_t>((data >> (7 - bit)) & 1);
                tables.mfm[lastCell][data][2 * bit] = previous == 0 && value == 0 ? 1 : 0;
                tables.mfm[lastCell][data][2 * bit + 1] = value;
                previous = value;
            }
        }
    }
    return tables;
}();

}  // namespace

CellWriter::CellWriter(Recording recording) : recording(recording) {
    cells.reserve(trackLayoutOf(recording).trackBytes * 16);
}

void CellWriter::byte(std::uint8_t data) {
    // The last cell serves as a table index, so the vector may hold only 0 and 1.
    const ByteCells& pattern = recording == Recording::Fm
                                   ? cellTables.fm[data]
                                   : cellTables.mfm[cells.empty() ? 0 : cells.back()][data];
    cells.insert(cells.end(), pattern.begin(), pattern.end());
}

void CellWriter::bytes(std::uint8_t data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) byte(data);
}

void CellWriter::fmByte(std::uint8_t data, std::uint8_t clock) {
    for (int bit = 7; bit >= 0; --bit) {
        cells.push_back((clock >> bit) & 1);
        cells.push_back((data >> bit) & 1);
    }
}

void CellWriter::raw(std::uint16_t word) {
    for (int bit = 15; bit >= 0; --bit) cells.push_back((word >> bit) & 1);
}

void CellWriter::mark(std::uint8_t mark) {
    if (recording == Recording::Mfm) {
        // 0x4489 holds the data bits of 0xA1 and 0x5224 those of 0xC2, each lacking one clock that
        // byte() would set. The zeros before the syncs are the caller's to write.
        const std::uint16_t sync = mark == floppyMark::index ? 0x5224 : 0x4489;
        for (int i = 0; i < 3; ++i) raw(sync);
        byte(mark);
    } else {
        fmByte(mark, mark == floppyMark::index ? 0xD7 : 0xC7);
    }
}

void CellWriter::crc(std::uint16_t value) {
    byte(static_cast<std::uint8_t>(value >> 8));
    byte(static_cast<std::uint8_t>(value & 0xFF));
}

bool faultCanBeWritten(std::uint8_t status) {
    return status == biosResult::ok || status == biosResult::dataCrcError || status == biosResult::idCrcError ||
           status == biosResult::missingDataMark || status == biosResult::noData;
}

namespace {

// Only the low three bits count: code 1 gives 256 bytes, 7 gives 16384 and 8 gives 128 again.
std::size_t dataBytes(const SectorRecord& sector) { return std::size_t{128} << (sector.sizeCode & 0x07); }

// The bytes of a data field from its sync to its CRC.
std::size_t dataFieldBytes(const SectorRecord& sector, const TrackLayout& layout, Recording recording) {
    return layout.syncBytes + (recording == Recording::Mfm ? 3 : 0) + 1 + dataBytes(sector) + 2;
}

std::size_t headBytes(const TrackLayout& layout, Recording recording) {
    return layout.gap4a + layout.syncBytes + (recording == Recording::Mfm ? 4 : 1) + layout.gap1;
}

}  // namespace

std::size_t sectorTrackBytes(const SectorRecord& sector, Recording recording) {
    // noData passes faultCanBeWritten, so it needs its own test; encodeTrack skips sectors by this
    // same condition.
    if (sector.status == biosResult::noData || !faultCanBeWritten(sector.status)) return 0;
    const TrackLayout& layout = trackLayoutOf(recording);
    // The 7 is the mark, four ID bytes and two CRC bytes. An MFM sector of 256 bytes takes 22 + 22
    // + 274 + 54 = 372 bytes in all.
    const std::size_t idField = layout.syncBytes + (recording == Recording::Mfm ? 3 : 0) + 7;
    return idField + layout.gap2 + dataFieldBytes(sector, layout, recording) + layout.gap3;
}

bool trackFits(const TrackRecord& track, Recording recording) {
    std::size_t bytes = headBytes(trackLayoutOf(recording), recording);
    for (const SectorRecord& sector : track.sectors) bytes += sectorTrackBytes(sector, recording);
    // The last sector's gap 3 counts too, as in encodeTrack. 26 MFM sectors of 256 bytes come to
    // 146 + 26 * 372 = 9818 of 10416.
    return bytes <= trackLayoutOf(recording).trackBytes;
}

EncodedTrack encodeTrack(const TrackRecord& track, Recording recording) {
    const TrackLayout& layout = trackLayoutOf(recording);
    const std::size_t turnCells = layout.trackBytes * 16;
    EncodedTrack encoded;
    // Sectors left off keep both positions at 0, which no written field can have since gap 4a
    // comes first.
    encoded.sectors.resize(track.sectors.size());
    CellWriter writer(recording);
    writer.bytes(layout.fill, layout.gap4a);
    if (track.sectors.empty()) {
        // Never formatted: filler all round, and no index mark either.
        while (writer.size() < turnCells) writer.byte(layout.fill);
        encoded.cells = writer.take();
        return encoded;
    }
    writer.bytes(0x00, layout.syncBytes);
    writer.mark(floppyMark::index);
    writer.bytes(layout.fill, layout.gap1);

    for (std::size_t index = 0; index < track.sectors.size(); ++index) {
        const SectorRecord& sector = track.sectors[index];
        // Stops at the first sector that does not fit, even if a later one is shorter. Those left
        // off for their fault are counted below, so a short count means lack of room.
        if (writer.size() + sectorTrackBytes(sector, recording) * 16 > turnCells) break;
        ++encoded.sectorsWritten;
        // A fault no flux can show is left off the track, as one never found
        // is: a read of it fails, rather than show data as good.
        if (sector.status == biosResult::noData || !faultCanBeWritten(sector.status)) continue;
        writer.bytes(0x00, layout.syncBytes);
        writer.mark(floppyMark::id);
        encoded.sectors[index].idAt = writer.size();
        const std::uint8_t id[] = {sector.cylinder, sector.head, sector.record, sector.sizeCode};
        for (const std::uint8_t byte : id) writer.byte(byte);
        std::uint16_t idCrc = floppyCrc(id, crcAfterMark(recording, floppyMark::id));
        // XOR with a constant other than 0 changes any CRC, so the damaged one can never happen to
        // fit.
        if (sector.status == biosResult::idCrcError) idCrc ^= crcDamage;
        writer.crc(idCrc);
        writer.bytes(layout.fill, layout.gap2);

        // The filler is as long as the data field would be, so later sectors keep their places.
        if (sector.status == biosResult::missingDataMark) {
            // The ID alone: where the data field would be, gap filler.
            writer.bytes(layout.fill, dataFieldBytes(sector, layout, recording));
        } else {
            std::vector<std::uint8_t> data = sector.data;
            // The field must be as long as the size code says: 100 bytes under code 0 get 28
            // zeros, and longer data is cut. The CRC is taken afterwards, over what is written.
            data.resize(dataBytes(sector), 0x00);
            writer.bytes(0x00, layout.syncBytes);
            writer.mark(sector.deleted ? floppyMark::deletedData : floppyMark::data);
            encoded.sectors[index].dataAt = writer.size();
            std::uint16_t dataCrc = dataFieldCrc(recording, sector.deleted, data);
            if (sector.status == biosResult::dataCrcError) dataCrc ^= crcDamage;
            for (const std::uint8_t byte : data) writer.byte(byte);
            writer.crc(dataCrc);
        }
        writer.bytes(layout.fill, layout.gap3);
    }
    while (writer.size() < turnCells) writer.byte(layout.fill);
    encoded.cells = writer.take();
    return encoded;
}

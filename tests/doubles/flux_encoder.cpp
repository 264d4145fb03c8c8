/*
 * Turns the sectors of a model track into flux intervals, with chosen disk faults laid in, so that
 * flux readers can be tested without a real disk. A track is first laid out as cells, 16 to a
 * byte, for one revolution at a time, and a playback then turns these cells into intervals with
 * the index positions noted beside them. The layout is redone for each revolution, because faults
 * may be tied to one revolution and weak bits must differ between them. Random choices in the
 * layout come from the encoding's seed and the revolution number, so the same input gives the same
 * cells again.
 */
#include "doubles/flux_encoder.h"

#include "host/flux/floppy_crc.h"
#include "host/flux/track_encoder.h"

#include <algorithm>
#include <random>

namespace {

// The gaps, syncs and cells a controller writes are the product's own
// (host/flux/track_encoder.h); the faults of a worn disk are laid in here.
using Layout = TrackLayout;

const Layout& layoutOf(Recording recording) { return trackLayoutOf(recording); }

// A fault with a negative revolution holds on all of them; otherwise it must match the revolution
// being laid out.
bool hasFault(const FluxEncoding& encoding, FluxFault::Kind kind, unsigned record, unsigned revolution) {
    return std::any_of(encoding.faults.begin(), encoding.faults.end(), [&](const FluxFault& fault) {
        return fault.kind == kind && fault.record == record &&
               (fault.revolution < 0 || static_cast<unsigned>(fault.revolution) == revolution);
    });
}

// Moves a transition at or after cell at, a byte's first, a cell later,
// where that breaks the clock rule beside the bit it spoils: in FM a
// clock's into its empty data cell, in MFM a data bit's between two 0 bits
// into the clock cell after it, which leaves the bit without the clock
// the rule then asks for.
void moveTransitionLater(std::vector<std::uint8_t>& cells, std::size_t at, Recording recording) {
    const bool fm = recording == Recording::Fm;
    // The step of 2 stays on clock cells in FM and on data cells in MFM. The bound leaves room to
    // look two cells ahead, and if no transition fits, the cells stay as they were.
    for (at += fm ? 0 : 1; at + 3 < cells.size(); at += 2) {
        if (cells[at] == 1 && cells[at + 1] == 0 && (fm || (cells[at + 2] == 0 && cells[at - 2] == 0))) {
            cells[at] = 0;
            cells[at + 1] = 1;
            return;
        }
    }
}

struct TrackCells {
    std::vector<std::uint8_t> cells;
    std::size_t acrossIndexAt = 0;  // where the index falls in the chosen sector, or 0
};

// Flux of a track never formatted: transitions at random spacings.
std::vector<std::uint8_t> noiseCells(const Layout& layout, std::mt19937& random) {
    std::vector<std::uint8_t> cells(layout.trackBytes * 16, 0);
    // A gap of at least 2 means that two neighbouring cells never both hold a transition.
    std::uniform_int_distribution<std::size_t> gap(2, 11);
    for (std::size_t at = gap(random); at < cells.size(); at += gap(random)) cells[at] = 1;
    return cells;
}

TrackCells layOut(const TrackRecord& track, Recording recording, const FluxEncoding& encoding, unsigned revolution) {
    const Layout& layout = layoutOf(recording);
    std::mt19937 random(encoding.seed * 7919u + revolution);
    TrackCells result;
    if (track.sectors.empty()) {
        result.cells = noiseCells(layout, random);
        return result;
    }

    CellWriter writer(recording);
    writer.bytes(layout.fill, layout.gap4a);
    writer.bytes(0x00, layout.syncBytes);
    writer.mark(floppyMark::index);
    writer.bytes(layout.fill, layout.gap1);

    std::vector<std::pair<std::size_t, std::size_t>> weakSpans;
    for (const SectorRecord& sector : track.sectors) {
        // Such a sector leaves nothing on the track, not even a gap, so the sectors after it move
        // up.
        if (sector.status == biosResult::noData) continue;
        const unsigned record = sector.record;
        writer.bytes(0x00, layout.syncBytes);
        writer.mark(floppyMark::id);
        std::uint8_t id[] = {sector.cylinder, sector.head, sector.record, sector.sizeCode};
        // Taken before the size code is changed below, so an ID altered to size 7 still carries
        // the CRC of its real size code.
        const std::uint16_t trueIdCrc = floppyCrc(id, crcAfterMark(recording, floppyMark::id));
        if (hasFault(encoding, FluxFault::Kind::idSizeSeven, record, revolution)) id[3] = 7;
        for (const std::uint8_t byte : id) writer.byte(byte);
        std::uint16_t idCrc = trueIdCrc;
        if (sector.status == biosResult::idCrcError || hasFault(encoding, FluxFault::Kind::damagedId, record, revolution))
            idCrc ^= crcDamage;
        writer.crc(idCrc);
        writer.bytes(layout.fill, layout.gap2);

        const bool deleted = sector.deleted;
        std::vector<std::uint8_t> data = sector.data;
        // Size code 1 gives 128 << 1 = 256 bytes; shorter data is padded with zeros and longer
        // data is cut.
        data.resize(std::size_t{128} << (sector.sizeCode & 0x07), 0x00);
        // Sync, three more bytes in MFM, the mark, the data and two CRC bytes: with 256 data bytes
        // in MFM, the sync and 262 more. Fill of this length stands in for a missing field, so
        // that the next sector does not move up.
        const std::size_t fieldBytes = layout.syncBytes + (recording == Recording::Mfm ? 3 : 0) + 1 + data.size() + 2;
        if (sector.status == biosResult::missingDataMark ||
            hasFault(encoding, FluxFault::Kind::missingDataMark, record, revolution)) {
            writer.bytes(layout.fill, fieldBytes);
        } else {
            writer.bytes(0x00, layout.syncBytes);
            writer.mark(deleted ? floppyMark::deletedData : floppyMark::data);
            if (hasFault(encoding, FluxFault::Kind::otherGoodData, record, revolution))
                for (std::size_t at = 0; at < data.size(); at += 7) data[at] ^= 0x5A;
            // The order matters here: data changed above this line gets a matching CRC and reads
            // as good, while the byte changed below it no longer agrees with the CRC.
            std::uint16_t dataCrc = dataFieldCrc(recording, deleted, data);
            if (sector.status == biosResult::dataCrcError) dataCrc ^= crcDamage;
            if (hasFault(encoding, FluxFault::Kind::badDataCrc, record, revolution)) data[data.size() / 2] ^= 0x10;
            const std::size_t dataStart = writer.size();
            // Eight cells per data byte is half of the field: with 256 bytes the index falls 2048
            // cells in, at byte 128.
            if (encoding.acrossIndex == record) result.acrossIndexAt = dataStart + data.size() * 8;
            for (const std::uint8_t byte : data) writer.byte(byte);
            writer.crc(dataCrc);
            if (hasFault(encoding, FluxFault::Kind::weakBits, record, revolution))
                weakSpans.emplace_back(dataStart + data.size() * 4, 16 * 16);
            if (hasFault(encoding, FluxFault::Kind::transitionOutOfPlace, record, revolution))
                moveTransitionLater(writer.cellsSoFar(), dataStart + 40 * 16, recording);
        }
        writer.bytes(layout.fill, layout.gap3);
    }
    while (writer.size() < layout.trackBytes * 16) writer.byte(layout.fill);

    // Weak cells: no steady flux, transitions wherever the head happens to see them.
    std::bernoulli_distribution weak(0.35);
    // Weak spans start a quarter into the data and last 16 bytes, so bytes 64 to 79 of 256. They
    // are overwritten only once the track is complete, and with new random cells on each
    // revolution.
    for (const auto& [start, length] : weakSpans)
        for (std::size_t at = start; at < start + length; ++at) writer.cellsSoFar()[at] = weak(random) ? 1 : 0;
    result.cells = writer.take();
    return result;
}

// An explicit choice in the encoding wins, then the first sector's recording, which holds for the
// whole track; only a track without sectors goes by its position.
Recording recordingOf(const TrackRecord& track, unsigned cylinder, unsigned head, const FluxEncoding& encoding) {
    if (encoding.recording) return *encoding.recording;
    if (!track.sectors.empty()) return track.sectors.front().recording;
    return n5200::isFmTrack(cylinder, head) ? Recording::Fm : Recording::Mfm;
}

}  // namespace

std::vector<std::uint8_t> encodeTrackCells(const TrackRecord& track, Recording recording,
                                           const FluxEncoding& encoding, unsigned revolution) {
    return layOut(track, recording, encoding, revolution).cells;
}

FluxTrackCapture encodeFluxTrack(const TrackRecord& track, unsigned cylinder, unsigned head,
                                 const FluxEncoding& encoding) {
    const Recording recording = recordingOf(track, cylinder, head, encoding);
    const Layout& layout = layoutOf(recording);
    // A repeating capture needs just one revolution, and a count of 0 is raised to 1.
    const unsigned revolutions = encoding.repeats ? 1 : std::max(1u, encoding.revolutions);

    FluxTrackCapture capture;
    capture.tickNanoseconds = encoding.tickNanoseconds;
    capture.repeats = encoding.repeats;

    // One playback serves all revolutions, as it holds the time since the last transition, which
    // may lie before the index.
    FluxPlayback playback(encoding, layout.cellNanoseconds, encoding.tickNanoseconds,
                          recording == Recording::Fm ? 1 : 2, encoding.seed);
    bool leadInPending = encoding.leadIn > 0.0;

    for (unsigned revolution = 0; revolution < revolutions; ++revolution) {
        const TrackCells cells = layOut(track, recording, encoding, revolution);
        const std::size_t start = cells.acrossIndexAt;
        if (leadInPending) {
            // A lead-in of 0.25 on 100000 cells skips 75000 and plays the last quarter. Its
            // intervals come before the first index entry, and the same revolution is then played
            // in full.
            const auto skip = static_cast<std::size_t>(static_cast<double>(cells.cells.size()) * (1.0 - encoding.leadIn));
            playback.play(cells.cells, start, skip, revolution, capture.intervals);
            leadInPending = false;
        }
        capture.indexAt.push_back(capture.intervals.size());
        playback.play(cells.cells, start, 0, revolution, capture.intervals);
    }
    // Closes the last revolution, so n revolutions give n + 1 entries and each one lies between
    // two neighbours.
    capture.indexAt.push_back(capture.intervals.size());
    // Played round, the first interval runs from the last transition past
    // the index to the first.
    if (encoding.repeats && !capture.intervals.empty())
        capture.intervals[0] += playback.ticksSinceLastTransition();
    return capture;
}

// Gives nothing for a track the model lacks or that is marked absent, whereas a track with no
// sectors still gives noise. Settings for a single track replace the common ones as a whole and
// are not merged with them.
std::optional<FluxTrackCapture> EncodedFluxSource::track(unsigned cylinder, unsigned head) const {
    const TrackRecord* found = model.track(cylinder, head);
    if (found == nullptr || absent.count({cylinder, head}) != 0) return std::nullopt;
    const auto own = perTrack.find({cylinder, head});
    return encodeFluxTrack(*found, cylinder, head, own != perTrack.end() ? own->second : common);
}

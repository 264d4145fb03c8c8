#include "host/flux/flux_track_decoder.h"

#include "doubles/flux_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

DiskModel randomDisk(std::uint32_t seed) {
    DiskModel disk = formattedN5200Disk(0x00);
    std::mt19937 random(seed);
    for (unsigned cylinder = 0; cylinder < disk.cylinders(); ++cylinder)
        for (unsigned head = 0; head < disk.heads(); ++head)
            for (SectorRecord& sector : disk.track(cylinder, head)->sectors)
                for (std::uint8_t& byte : sector.data) byte = static_cast<std::uint8_t>(random());
    return disk;
}

// How the decode differs from the track that was encoded, sector by
// sector; empty when it is the same.
std::string differences(const TrackRecord& decoded, const TrackRecord& written) {
    std::string text;
    if (decoded.sectors.size() != written.sectors.size())
        text += "found " + std::to_string(decoded.sectors.size()) + " sectors of " +
                std::to_string(written.sectors.size()) + "\n";
    for (std::size_t i = 0; i < std::min(decoded.sectors.size(), written.sectors.size()); ++i) {
        const SectorRecord& got = decoded.sectors[i];
        const SectorRecord& want = written.sectors[i];
        const std::string name = "sector " + std::to_string(i) + " R" + std::to_string(want.record) + ": ";
        if (got.cylinder != want.cylinder || got.head != want.head || got.record != want.record ||
            got.sizeCode != want.sizeCode)
            text += name + "ID differs\n";
        if (got.recording != want.recording) text += name + "recording differs\n";
        if (got.status != want.status)
            text += name + "status " + std::to_string(got.status) + " not " + std::to_string(want.status) + "\n";
        if (got.deleted != want.deleted) text += name + "mark differs\n";
        if (got.data != want.data) text += name + "data differs\n";
    }
    return text;
}

}  // namespace

TEST(FluxTrackDecoder, readsCleanFluxOfBothRecordings) {
    const DiskModel disk = randomDisk(1);
    for (const auto& [cylinder, head] : {std::pair{0u, 0u}, std::pair{0u, 1u}, std::pair{40u, 0u}}) {
        SCOPED_TRACE(std::to_string(cylinder) + "/" + std::to_string(head));
        FluxEncoding encoding;
        encoding.revolutions = 3;
        TrackRecord sectors;
        const DecodedTrack decoded = decodeFluxTrack(
            encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding), Recording::Mfm, sectors);
        EXPECT_EQ(decoded.revolutions, 3u);
        EXPECT_EQ(differences(sectors, *disk.track(cylinder, head)), "");
        for (const DecodedSector& sector : decoded.sectors) {
            EXPECT_EQ(sector.copies.size(), 3u);
            EXPECT_EQ(sector.merged.goodCopies, 3u);
        }
    }
}

TEST(FluxTrackDecoder, neverCallsASectorGoodWhoseBytesAreWrong) {
    // Jitter past what the clock can ride out: many copies are misread, and
    // each sector is good only where its CRC says so.
    const DiskModel disk = randomDisk(2);
    unsigned good = 0;
    for (const double jitter : {0.14, 0.17, 0.2}) {
        FluxEncoding encoding;
        encoding.revolutions = 3;
        encoding.jitter = jitter;
        encoding.speedError = 0.04;
        encoding.wobble = 0.02;
        for (const unsigned head : {0u, 1u}) {
            TrackRecord sectors;
            decodeFluxTrack(encodeFluxTrack(*disk.track(0, head), 0, head, encoding), Recording::Mfm, sectors);
            for (const SectorRecord& sector : sectors.sectors) {
                if (sector.status != 0x00) continue;
                ++good;
                const SectorRecord* written = const_cast<DiskModel&>(disk).sector(0, head, sector.record);
                ASSERT_NE(written, nullptr);
                EXPECT_EQ(sector.data, written->data) << "R" << unsigned{sector.record};
            }
        }
    }
    EXPECT_GT(good, 0u);
}

TEST(FluxTrackDecoder, readsBitcellsRightOnTheClockAsCellsTimedOffIt) {
    // One revolution played round, as a bitcell image holds it: in ticks of
    // a whole cell (MFM; FM's cells are two of them) every transition falls
    // right on the settled clock; in thirds of a cell none quite does; in
    // quarters, one transition partway a quarter cell late moves the clock
    // off its settled speed for the rest of the track. All read the same.
    const DiskModel disk = randomDisk(2);
    struct Case {
        const char* what;
        double tickNanoseconds;
        bool oneLate;
    };
    for (const auto& [cylinder, head] : {std::pair{0u, 0u}, std::pair{1u, 0u}}) {
        for (const Case& c : {Case{"whole cells", 1000.0, false}, Case{"thirds", 1000.0 / 3, false},
                              Case{"quarters, one late", 250.0, true}}) {
            SCOPED_TRACE(std::to_string(cylinder) + "/" + std::to_string(head) + ", " + c.what);
            FluxEncoding encoding;
            encoding.repeats = true;
            encoding.tickNanoseconds = c.tickNanoseconds;
            FluxTrackCapture capture = encodeFluxTrack(*disk.track(cylinder, head), cylinder, head, encoding);
            ASSERT_GT(capture.intervals.size(), 1000u);
            if (c.oneLate) {
                const std::size_t middle = capture.intervals.size() / 2;
                ++capture.intervals[middle];
                --capture.intervals[middle + 1];
            }
            const Recording likely = cylinder == 0 && head == 0 ? Recording::Fm : Recording::Mfm;
            TrackRecord sectors;
            const DecodedTrack decoded = decodeFluxTrack(capture, likely, sectors);
            EXPECT_EQ(differences(sectors, *disk.track(cylinder, head)), "");
            for (const DecodedSector& sector : decoded.sectors) EXPECT_EQ(sector.merged.goodCopies, 1u);
        }
    }
}
